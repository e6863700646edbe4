#include "commands/bank_presets.h"

#include <algorithm>

#include "manager/soundfont/byte_source.h"
#include "manager/soundfont/font_presets.h"
#include "manager/soundfont/reader.h"

namespace bankvox {

namespace {

// A manager that lists no presets (a card's own): what the bank's file
// says, the way our reader reads it, if the file is there to read.
void presetsFromFile(ListedBank& listed) {
  const std::string unlisted = "the device's manager lists no presets";
  if (!listed.file || listed.file->empty()) {
    listed.noPresets = unlisted + ", nor the bank's file";
    return;
  }
  sfman::FileSource source(*listed.file);
  if (!source.isOpen()) {
    listed.noPresets = unlisted + ", and the bank's file cannot be read";
    return;
  }
  const sfman::SoundFontResult result = sfman::readSoundFont(source);
  if (!result.ok) {
    listed.noPresets = unlisted + ", and the bank's file does not read as a SoundFont";
    return;
  }
  listed.presets = sfman::presetsAt(static_cast<uint16_t>(listed.bank), result.info.presets);
  listed.presetsKnown = true;
}

void askPresets(SfManagerClient& client, ListedBank& listed) {
  PresetList list;
  const int32_t result = client.bankPresets(listed.bank, list);
  if (result == 0) {
    listed.presetsKnown = true;
    listed.samplesOnDemand = list.samplesOnDemand;
    listed.presets = std::move(list.presets);
    return;
  }
  if (result == sf::kSupportInvalid) {
    presetsFromFile(listed);
    return;
  }
  listed.noPresets = "the presets cannot be listed: " + sfErrorText(result);
}

void widen(std::optional<std::pair<int32_t, int32_t>>& span, int32_t bank) {
  if (!span)
    span = std::pair{bank, bank};
  else
    span = std::pair{std::min(span->first, bank), std::max(span->second, bank)};
}

}  // namespace

BankSpan spanOf(const std::vector<BankPreset>& presets) {
  BankSpan span;
  for (const BankPreset& preset : presets) {
    widen(preset.drumKit ? span.drums : span.melodic, preset.bank);
    widen(span.all, preset.bank);
  }
  return span;
}

BankListing listDeviceBanks(SfManagerClient& client, bool withPresets,
                            std::optional<int32_t> onlyBank) {
  BankListing listing;
  for (int32_t bank = 0; bank <= 127; ++bank) {
    if (onlyBank && bank != *onlyBank) continue;
    if (client.bankOwner(bank) != bank) continue;
    ListedBank listed;
    listed.bank = bank;
    if (const int32_t result = client.bankName(bank, listed.name)) {
      listing.failure = std::pair{bank, result};
      return listing;
    }
    std::string file;
    if (client.bankFileName(bank, file) == 0) listed.file = file;
    if (withPresets) askPresets(client, listed);
    listing.banks.push_back(std::move(listed));
  }
  return listing;
}

}  // namespace bankvox
