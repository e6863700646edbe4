// The card device: the store says which fonts the card holds after its
// lock point and in which order they were loaded (their font ids); every
// change marks the store's figure of the card's free memory unknown before
// it touches the card and sets it again after, so that a run cut short
// leaves a store from which the next open loads the card again.
#include "manager/emux/emux_device.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <utility>

#include "manager/device/stored_banks_device.h"
#include "manager/emux/emux_hwdep.h"
#include "manager/emux/patch_records.h"
#include "manager/platform/debug_log.h"
#include "manager/platform/host.h"
#include "manager/soundfont/hydra.h"
#include "manager/store/bank_store.h"
#include "sfman/result_codes.h"

namespace sfman {

namespace {
using namespace bankvox::sf;  // the result codes

struct EmuxSettings {
  std::string name = "Emux WaveTable";
  std::string hwdep;   // empty: the first one found
  int64_t memory = 0;  // 0: free plus what the banks take
  std::string store;
  std::chrono::milliseconds timeout{10000};
};

// A font read, checked and turned into the card's records, with its file
// kept open for the samples.
struct CardFont {
  std::unique_ptr<FileSource> source;
  SoundFontInfo info;
  emux::FontZones zones;
  emux::LoadPlan plan;
};

int32_t cardCode(int error) {
  switch (error) {
    case -EBUSY:
      return kDeviceBusy;
    case -ENOSPC:
      return kSoundMemoryInsufficient;
    case -ENOMEM:
      return kSystemMemoryInsufficient;
    case -EACCES:
    case -EPERM:
      return kAccessNotPermitted;
    case -EINVAL:
      // A record of the font's that the driver will not take: the font's
      // fault, not the card's, so a reload forgets it instead of failing.
      return kFormatInvalid;
    default:
      return kDeviceInvalid;
  }
}

std::string cardError(int error) {
  return error == -ENOSPC ? "the card ran out of sample memory"
                          : "the card refused it (error " + std::to_string(-error) + ")";
}

int32_t readCardFont(const std::string& path, uint16_t bank, CardFont& font, std::string& why) {
  if (const int32_t code = openSoundFontFile(path, font.source, font.info, why)) return code;
  if (!emux::readFontZones(*font.source, font.info.layout, font.zones)) {
    why = path + ": its tables cannot be read";
    return kPathnameInvalid;
  }
  if (std::any_of(font.zones.samples.begin(), font.zones.samples.end(),
                  [](const emux::SampleHeader& s) {
                    return (s.type & soundfont::kCompressedSample) != 0;
                  })) {
    why = path +
          ": its samples are compressed (SoundFont 3); the card plays 16-bit PCM only, so load "
          "the font's SF2 form";
    return kSupportInvalid;
  }
  font.plan = emux::planLoad(font.zones, bank);
  if (font.plan.tooManyVoices != 0) {
    why = path + ": its presets reach " + std::to_string(font.plan.tooManyVoices) +
          " zones, more than the card takes (" + std::to_string(emux::kMaxVoices) + ")";
    return kResourceInsufficient;
  }
  return 0;
}

void reportForgotten(const std::vector<FontRecord>& lost) {
  for (const FontRecord& gone : lost)
    reportRefusal(
        gone.path + " (bank " + std::to_string(gone.bank) +
        ") was forgotten when the card's banks were loaded again: " + gone.forgottenBecause);
}

void forget(BankState& state, const std::vector<FontRecord>& lost) {
  // Where nobody watched (the restore unit, a script), the next run that a
  // person sees says it again.
  const bool unseen = !standardErrorIsTerminal();
  for (const FontRecord& gone : lost) {
    state.removeIf([&](const FontRecord& f) { return f.bank == gone.bank; });
    if (unseen) state.addForgotten(gone);
  }
}

class EmuxDevice final : public StoreBackedDevice {
 public:
  explicit EmuxDevice(EmuxSettings settings)
      : StoreBackedDevice(settings.store), settings_(std::move(settings)) {}

  int32_t open() override;
  int32_t close() override;
  int32_t queryFree() override;
  int32_t caps(DeviceCaps& record) override;
  int32_t memory(int32_t& maximum, int32_t& available) override;
  int32_t load(uint16_t bank, const std::string& path) override;
  int32_t clear(uint16_t bank) override;
  int32_t presets(uint16_t bank, bankvox::PresetList& out) override;
  void release() override { store_.releaseFolder(); }

 private:
  Deadline deadline() const { return std::chrono::steady_clock::now() + settings_.timeout; }
  int32_t change(const BankStore::Change& step, std::string* why = nullptr) {
    return store_.updateReporting(step, state_, deadline(), why);
  }
  int32_t openCard();
  // The card back to the store's fonts when the store cannot vouch for it.
  int32_t bringBack();
  // Back to the lock point, then every font of `fonts` in load order;
  // those that can no longer be loaded go to `lost`, with why.
  int32_t reloadCard(std::vector<FontRecord> fonts, std::vector<FontRecord>& lost);
  // Every font after the card's lock point off the card.
  int32_t backToLockPoint();
  int32_t reloadAndSettle();
  // What an unwatched reload forgot, told once to a person.
  void tellForgotten();
  // A pending reload (after a clear) done, so that the card is as stored.
  int32_t settleCard();
  int32_t sendFont(CardFont& font, const std::string& label, std::string& why);
  int64_t cardFree();
  int32_t refuseForMemory(const std::string& path, const CardFont& font, uint64_t freed);
  // Marks the kits of `presets` that `font`, loaded later, plays instead.
  static void hideKitsPlayedBy(const FontRecord& font, std::vector<bankvox::BankPreset>& presets);
  int32_t finishLoad(int32_t sent, const FontRecord& record, const std::vector<FontRecord>& lost,
                     const std::string& why);

  EmuxSettings settings_;
  std::unique_ptr<emux::Hwdep> hwdep_;
  bool reloadDue_ = false;
};

int32_t EmuxDevice::openCard() {
  int error = 0;
  std::string why;
  hwdep_ = emux::openHwdep(settings_.hwdep, error, why);
  if (hwdep_) return 0;
  if (error == -EBUSY)
    why += "; another program has the card's wavetable open";
  else if (error == -EACCES || error == -EPERM)
    why += "; the card's devices are for the audio group";
  reportRefusal(why);
  return error == -ENODEV || error == -ENOENT ? kDeviceInvalid : cardCode(error);
}

int32_t EmuxDevice::open() {
  rereadState();
  reloadDue_ = false;
  if (!ensureState()) return kDeviceInvalid;
  if (const int32_t opened = openCard()) return opened;
  if (const int32_t back = bringBack()) {
    hwdep_.reset();
    return back;
  }
  tellForgotten();
  return 0;
}

void EmuxDevice::tellForgotten() {
  if (state_.forgotten().empty() || !standardErrorIsTerminal()) return;
  reportForgotten(state_.forgotten());
  change([](BankState& state) {
    state.clearForgotten();
    return 0;
  });
}

int32_t EmuxDevice::close() {
  const int32_t settled = hwdep_ ? settleCard() : 0;
  hwdep_.reset();
  rereadState();
  return settled;
}

int32_t EmuxDevice::queryFree() {
  if (hwdep_) return 0;  // only this process has it
  int error = 0;
  std::string why;
  const auto probe = emux::openHwdep(settings_.hwdep, error, why);
  return !probe && error == -EBUSY ? kDeviceBusy : 0;
}

int32_t EmuxDevice::caps(DeviceCaps& record) {
  fillCaps(record, settings_.name, 0);  // samples in the card's memory, played by its chip
  return 0;
}

int64_t EmuxDevice::cardFree() {
  int64_t bytes = 0;
  return hwdep_ && hwdep_->freeMemory(bytes) == 0 ? bytes : -1;
}

int32_t EmuxDevice::memory(int32_t& maximum, int32_t& available) {
  if (!ensureState() || !hwdep_) return kDeviceInvalid;
  if (const int32_t settled = settleCard()) return settled;
  const int64_t free = cardFree();
  if (free < 0) return kDeviceInvalid;
  const int64_t size = std::max<int64_t>(
      settings_.memory,
      free + static_cast<int64_t>(std::min<uint64_t>(state_.sampleBytes(), INT64_MAX / 2)));
  reportMemory(size, static_cast<uint64_t>(size - std::min(free, size)), maximum, available);
  return 0;
}

int32_t EmuxDevice::sendFont(CardFont& font, const std::string& label, std::string& why) {
  // Full volume at the chip's own zero attenuation, as the card's loader sets it.
  hwdep_->setZeroAttenuation(0);
  std::vector<uint8_t> record = emux::openRecord(label);
  int result = hwdep_->loadPatch(record);
  for (size_t s = 0; result == 0 && s < font.plan.steps.size(); ++s) {
    const emux::LoadStep& step = font.plan.steps[s];
    record = step.isSample ? emux::sampleRecord(*font.source, font.zones, step.sample)
                           : emux::voiceRecord(step.voice);
    result = hwdep_->loadPatch(record);
  }
  std::vector<uint8_t> closing = emux::closeRecord();
  const int closed = hwdep_->loadPatch(closing);
  if (result == 0) result = closed;
  if (result != 0) why = cardError(result);
  return result == 0 ? 0 : cardCode(result);
}

std::string cardLabel(const FontRecord& record) {
  return "bank " + std::to_string(record.bank) + " " + record.name;
}

int32_t EmuxDevice::backToLockPoint() {
  const int removed = hwdep_->removeAfterLock();
  if (removed == 0) return 0;
  reportRefusal(hwdep_->name() +
                ": the card's fonts after its lock point cannot be removed: " + cardError(removed));
  return cardCode(removed);
}

int32_t EmuxDevice::reloadCard(std::vector<FontRecord> fonts, std::vector<FontRecord>& lost) {
  if (const int32_t back = backToLockPoint()) return back;
  std::sort(fonts.begin(), fonts.end(),
            [](const FontRecord& a, const FontRecord& b) { return a.fontId < b.fontId; });
  for (FontRecord& record : fonts) {
    CardFont font;
    std::string why;
    int32_t code = readCardFont(record.path, record.bank, font, why);
    // The file may have grown since it was loaded.
    if (code == 0 &&
        font.plan.sampleBytes > static_cast<uint64_t>(std::max<int64_t>(cardFree(), 0))) {
      why = record.path + ": it needs " + std::to_string(font.plan.sampleBytes) +
            " bytes of sample memory, more than the card has free";
      code = kSoundMemoryInsufficient;
    }
    if (code == 0) code = sendFont(font, cardLabel(record), why);
    if (code == kDeviceInvalid || code == kDeviceBusy) return code;  // the card, not the font
    if (code != 0) {
      // What was sent of it goes back off the card with the rest.
      record.forgottenBecause = why;
      lost.push_back(record);
      std::vector<FontRecord> kept;
      for (const FontRecord& other : fonts)
        if (other.bank != record.bank &&
            std::none_of(lost.begin(), lost.end(), [&](auto& l) { return l.bank == other.bank; }))
          kept.push_back(other);
      return reloadCard(kept, lost);
    }
  }
  return 0;
}

int32_t EmuxDevice::reloadAndSettle() {
  std::vector<FontRecord> lost;
  const int32_t reloaded = reloadCard(state_.fonts(), lost);
  if (reloaded != 0) return reloaded;
  reportForgotten(lost);
  const int64_t free = cardFree();
  return change([&](BankState& state) {
    forget(state, lost);
    state.setDeviceFree(free);
    return 0;
  });
}

int32_t EmuxDevice::bringBack() {
  const int64_t free = cardFree();
  if (free < 0) {
    reportRefusal(hwdep_->name() + ": the card does not say how much memory is free");
    return kDeviceInvalid;
  }
  const bool unknown = state_.deviceFree() < 0 || !state_.pending().empty();
  if (state_.fonts().empty() && state_.pending().empty()) return 0;
  if (!unknown && free <= state_.deviceFree()) {
    // Another program's fonts after ours take memory; ours are still there.
    if (free == state_.deviceFree()) return 0;
    return change([&](BankState& state) {
      state.setDeviceFree(free);
      return 0;
    });
  }
  debugLog(hwdep_->name() + ": the card does not hold the stored banks; loading them again");
  const int32_t marked = change([](BankState& state) {
    state.removePendingIf([](const FontRecord&) { return true; });
    state.setDeviceFree(-1);
    return 0;
  });
  return marked != 0 ? marked : reloadAndSettle();
}

int32_t EmuxDevice::settleCard() {
  if (!reloadDue_) return 0;
  reloadDue_ = false;
  return reloadAndSettle();
}

int32_t EmuxDevice::refuseForMemory(const std::string& path, const CardFont& font, uint64_t freed) {
  const int64_t free = cardFree();
  if (free < 0) return kDeviceInvalid;
  const uint64_t available = static_cast<uint64_t>(free) + freed;
  if (font.plan.sampleBytes <= available) return 0;
  reportRefusal(path + ": not enough sample memory on the card: the font needs " +
                std::to_string(font.plan.sampleBytes) + " bytes, " + std::to_string(available) +
                " bytes are free");
  return kSoundMemoryInsufficient;
}

int32_t EmuxDevice::load(uint16_t bank, const std::string& path) {
  if (bank > kLastBank) return kBankIndexInvalid;
  if (!ensureState() || !hwdep_) return kDeviceInvalid;
  if (const int32_t settled = settleCard()) return settled;
  CardFont font;
  std::string why;
  if (const int32_t code = readCardFont(path, bank, font, why)) {
    reportRefusal(why);
    return code;
  }
  FontRecord record = loadedFontRecord(bank, path, font.info);
  record.sampleBytes = font.plan.sampleBytes;  // the card's words, blank tails and all
  for (const FontRecord& held : state_.fonts())
    record.fontId = std::max(record.fontId, held.fontId);
  ++record.fontId;
  const FontRecord* replaced = state_.owner(bank) == bank ? state_.occupant(bank) : nullptr;
  if (const int32_t refused = refuseForMemory(path, font, replaced ? replaced->sampleBytes : 0))
    return refused;
  // Before the card is touched: the load pending, the card's state unknown.
  const int32_t marked = change(
      [&](BankState& state) -> int32_t {
        if (const int32_t refused = state.checkLoad(bank, record.banks)) {
          why = path + ": " + state.loadConflict(bank, record.banks) +
                state.fitNote(font.info.presetBanks);
          return refused;
        }
        state.addPending(record);
        state.setDeviceFree(-1);
        return 0;
      },
      &why);
  if (marked != 0) return marked;
  int32_t sent = 0;
  std::vector<FontRecord> lost;
  if (state_.owner(bank) == bank) {
    std::vector<FontRecord> others;
    for (const FontRecord& f : state_.fonts())
      if (f.bank != bank) others.push_back(f);
    sent = reloadCard(others, lost);
  }
  if (sent == 0) sent = sendFont(font, cardLabel(record), why);
  return finishLoad(sent, record, lost, path + ": " + why);
}

int32_t EmuxDevice::finishLoad(int32_t sent, const FontRecord& record,
                               const std::vector<FontRecord>& lost, const std::string& why) {
  const auto isThis = [&](const FontRecord& f) { return f.fontId == record.fontId; };
  if (sent != 0) {
    // Back to what the card held before: the pending load goes, the
    // stored fonts (a replaced one among them) are loaded again.
    reportRefusal(why);
    if (const int32_t dropped = change([&](BankState& state) {
          state.removePendingIf(isThis);
          return 0;
        }))
      return dropped;
    if (sent != kDeviceInvalid && sent != kDeviceBusy) reloadAndSettle();
    return sent;
  }
  reportForgotten(lost);
  const int64_t free = cardFree();
  return change([&](BankState& state) {
    state.removePendingIf(isThis);
    forget(state, lost);
    state.place(record);  // in place of the bank's old font
    state.setDeviceFree(free);
    return 0;
  });
}

int32_t EmuxDevice::clear(uint16_t bank) {
  if (!ensureState() || !hwdep_) return kDeviceInvalid;
  if (bank > kLastBank) return 0;
  if (state_.owner(bank) != bank) return 0;
  // The store first: a run cut short after it loads the rest at the next open.
  const int32_t cleared = change([&](BankState& state) {
    state.setDeviceFree(-1);
    return state.owner(bank) == bank ? state.clear(bank) : 0;
  });
  if (cleared != 0) return cleared;
  if (const int32_t back = backToLockPoint()) return back;
  // The banks that stay are loaded again once, when the run is done
  // clearing: clearing every bank loads nothing.
  reloadDue_ = true;
  return 0;
}

// Read from the files: a kit plays at 128 whatever the bank, so a font
// loaded after this one that has the same kit is the one the card plays.
int32_t EmuxDevice::presets(uint16_t bank, bankvox::PresetList& out) {
  const FontRecord* record = nullptr;
  std::vector<PresetHeader> headers;
  if (const int32_t code = ownerPresets(bank, record, headers)) return code;
  out.presets = emux::presetsOnCard(bank, headers);
  std::vector<FontRecord> later;
  for (const FontRecord& font : state_.fonts())
    if (font.fontId > record->fontId) later.push_back(font);
  // The newest first: it is the one the card plays.
  std::sort(later.begin(), later.end(),
            [](const FontRecord& a, const FontRecord& b) { return a.fontId > b.fontId; });
  for (const FontRecord& font : later) hideKitsPlayedBy(font, out.presets);
  return 0;
}

void EmuxDevice::hideKitsPlayedBy(const FontRecord& font,
                                  std::vector<bankvox::BankPreset>& presets) {
  const auto unhiddenKit = [](const bankvox::BankPreset& p) {
    return p.drumKit && p.hiddenBy.empty();
  };
  if (std::none_of(presets.begin(), presets.end(), unhiddenKit)) return;
  SoundFontInfo theirs;
  std::string why;
  if (inspectSoundFontFile(font.path, theirs, why, nullptr, {.presets = true}) != 0) return;
  for (const bankvox::BankPreset& kit : emux::presetsOnCard(font.bank, theirs.presets))
    for (bankvox::BankPreset& preset : presets)
      if (kit.drumKit && unhiddenKit(preset) && kit.program == preset.program)
        preset.hiddenBy = "bank " + std::to_string(font.bank);
}

}  // namespace

std::unique_ptr<Device> makeEmuxDevice(const DeviceSettings& s, SettingsError& error) {
  EmuxSettings settings;
  if (!readDeviceName(s, settings.name, error)) return nullptr;
  const auto card = s.integers.find("card");
  const auto hwdep = s.strings.find("hwdep");
  if (card != s.integers.end() && hwdep != s.strings.end()) {
    error = {"set card or hwdep, not both", "hwdep"};
    return nullptr;
  }
  if (card != s.integers.end()) {
    if (card->second < 0 || card->second > 31) {
      error = {"card must be a card number from 0 to 31", "card"};
      return nullptr;
    }
    settings.hwdep = "hw:" + std::to_string(card->second) + ",2";
  }
  if (hwdep != s.strings.end()) settings.hwdep = hwdep->second;
  if (const auto memory = s.integers.find("memory"); memory != s.integers.end())
    settings.memory = memory->second;
  settings.store = storeSetting(s, "emux");
  settings.timeout = millisecondsSetting(s, "timeout", settings.timeout);
  return std::make_unique<EmuxDevice>(std::move(settings));
}

}  // namespace sfman
