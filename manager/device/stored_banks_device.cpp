// Banks past the last one hold nothing; a store that cannot be read makes
// every answer Device Invalid rather than an empty device.
#include "manager/device/stored_banks_device.h"

#include "manager/platform/debug_log.h"
#include "sfman/result_codes.h"

namespace sfman {

// Answers bank queries from font records in memory. The public queries go through holder, which
// asks recordedBanks for the state; in a StoreBackedDevice, ensureState reads the store at the
// first call and keeps the outcome, good or bad, until rereadState.
const FontRecord* StoredBanksDevice::holder(uint16_t bank, int32_t& code) {
  const BankState* banks = recordedBanks();
  const FontRecord* record = banks && bank <= kLastBank ? banks->occupant(bank) : nullptr;
  code = record ? 0 : banks ? bankvox::sf::kBankIndexInvalid : bankvox::sf::kDeviceInvalid;
  return record;
}

uint16_t StoredBanksDevice::owner(uint16_t bank) {
  int32_t code = 0;
  const FontRecord* record = holder(bank, code);
  // The record's own bank, which can differ from the one asked about when a font occupies several.
  return record ? record->bank : kNotInUse;
}

int32_t StoredBanksDevice::bankName(uint16_t bank, std::string& name) {
  int32_t code = 0;
  if (const FontRecord* record = holder(bank, code)) name = record->name;
  return code;
}

int32_t StoredBanksDevice::bankFileName(uint16_t bank, std::string& path) {
  int32_t code = 0;
  if (const FontRecord* record = holder(bank, code)) path = record->path;
  return code;
}

bool StoreBackedDevice::ensureState() {
  if (stateLoaded_) return !storeBroken_;
  std::string why;
  // Set before the outcome is known, so that a failed read is neither tried nor reported again.
  stateLoaded_ = true;
  storeBroken_ = !store_.read(state_, why);
  if (storeBroken_) reportRefusal(why + "; the device will not open and the file is kept");
  return !storeBroken_;
}

int32_t StoreBackedDevice::ownerPresets(uint16_t bank, const FontRecord*& record,
                                        std::vector<PresetHeader>& presets) {
  if (!ensureState()) return bankvox::sf::kDeviceInvalid;
  record = bank <= kLastBank ? state_.occupant(bank) : nullptr;
  // An occupied bank is not enough: the font must be loaded at this very bank. `record` may be set
  // even so, and callers go by the code.
  if (!record || record->bank != bank) return bankvox::sf::kBankIndexInvalid;
  SoundFontInfo info;
  std::string why;
  // The file is read again here, so one that was removed since its load is refused now.
  if (const int32_t code =
          inspectSoundFontFile(record->path, info, why, nullptr, {.presets = true})) {
    reportRefusal(why);
    return code;
  }
  presets = std::move(info.presets);
  return 0;
}

}  // namespace sfman
