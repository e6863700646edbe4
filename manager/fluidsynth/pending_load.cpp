// One load's knowledge of its file, so that the file is looked at once and
// the `load` line built once however the load goes.
#include "manager/fluidsynth/pending_load.h"

#include <algorithm>

#include "manager/device/device.h"
#include "manager/fluidsynth/fluid_protocol.h"
#include "manager/fluidsynth/fluid_records.h"
#include "manager/platform/debug_log.h"
#include "manager/platform/files.h"
#include "manager/soundfont/byte_source.h"
#include "manager/fluidsynth/synth_view.h"
#include "sfman/result_codes.h"

namespace sfman::fluid {

// Carries one font from the request to its record. `of` builds the command and assumes only the
// font's own bank, and a successful inspect replaces that with the banks the file's presets
// occupy. pendingRecord therefore lists the full set only after inspect, while loadedRecord takes
// its banks from the server's answer.
PendingLoad PendingLoad::of(uint16_t bank, const std::string& path, bool onDemand) {
  PendingLoad pending;
  pending.bank = bank;
  pending.path = path;
  pending.onDemand = onDemand;
  pending.command = loadCommand(path, bank).value_or("");
  pending.banks = {bank};
  return pending;
}

int32_t PendingLoad::inspect(std::string& why) {
  FileSource source(path);
  if (!source.isOpen()) {
    why = path + ": cannot be opened";
    return bankvox::sf::kPathnameInvalid;
  }
  std::string reason;
  const int32_t code = readSoundFontSource(source, path, info, reason, &notes);
  if (code == 0) {
    banks = occupiedBanks(bank, info.presetBanks);
    return 0;
  }
  why = path + ": " + reason;
  // Only a format refusal gets the second look through viewAsSynth; other errors are final.
  if (code != bankvox::sf::kFormatInvalid) return code;
  const SynthView view = viewAsSynth(source);
  // A hazard keeps the refusal's code but replaces the reader's reason in `why`.
  if (!view.hazard.empty()) {
    why = path + ": " + view.hazard;
    return code;
  }
  if (!view.found) return code;
  debugLog(path + ": our reader refuses it (" + reason + "); the server judges it");
  notes.insert(notes.begin(), "our reader refuses it: " + reason);
  info = view.info;
  banks = occupiedBanks(bank, info.presetBanks);
  // `why` still holds the refusal set above, which must not accompany a success.
  why.clear();
  return 0;
}

FontRecord PendingLoad::pendingRecord(int64_t until) const {
  FontRecord record;
  record.bank = bank;
  record.path = path;
  record.name = baseName(path);
  record.banks = banks;
  record.pendingUntil = until;
  record.onDemand = onDemand;
  return record;
}

bool PendingLoad::isPending(const FontRecord& record) const {
  // Neither the font id nor pendingUntil is compared, so a settled record of the same bank and
  // path matches too.
  return record.bank == bank && record.path == path;
}

FontRecord PendingLoad::loadedRecord(int64_t id, const std::vector<int>& inst) const {
  FontRecord record = serverFont(bank, path, readable ? &info : nullptr, inst, id);
  record.onDemand = onDemand;
  return record;
}

std::vector<int> PendingLoad::serverBanks() const {
  std::vector<int> inst;
  // Presets in banks 0 and 128 of a font loaded into bank 10 give 10 and 138.
  for (const uint16_t b : info.presetBanks) inst.push_back(b + bank);
  return inst;
}

std::string PendingLoad::refusalNotes() const {
  const std::string noted = joinNotes(notes);
  return noted.empty() ? "" : "; the file has: " + noted;
}

}  // namespace sfman::fluid
