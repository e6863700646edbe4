// The decision that every open of a FluidSynth device makes, as pure code:
// what the server answered and what the store holds go in; the records to
// keep, the unloads and loads to carry out and the lines to print come
// out. The device asks the server and carries the plan out
// (fluid_reconcile.cpp); a table test drives this part alone.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "manager/fluidsynth/fluid_protocol.h"
#include "manager/soundfont/reader.h"
#include "manager/store/bank_state.h"

namespace sfman::fluid {

struct ReconcileInput {
  std::string deviceName;  // how lines name the device
  bool keepBanks = true;
  int64_t now = 0;                // milliseconds since 1970: pending loads past it are dropped
  std::vector<LoadedFont> fonts;  // the server's `fonts`, newest first as it lists them
  // The `inst` banks of the fonts that were asked about (fontsToAsk);
  // nothing for a font that was gone by then.
  std::map<int64_t, std::optional<std::vector<int>>> inst;
  // The files that can be read here, by path.
  std::map<std::string, SoundFontInfo> files;
  BankState recorded;  // the store as the open read it
};

struct ReconcilePlan {
  std::vector<FontRecord> owedUnloads;  // still on the server: unloaded first
  std::vector<FontRecord> settled;      // pending loads the server holds
  std::vector<FontRecord> rebound;      // records found again under a new id
  std::vector<FontRecord> lost;         // records whose font the server lost
  std::vector<FontRecord> found;        // other clients' fonts, placed
  std::vector<std::string> unplaced;    // fonts left out, a line each
  size_t unasked = 0;                   // fonts past the asking limit
};

// The fonts to ask `inst` about: those that no record holds as recorded,
// no owed unload takes and whose path the store could hold, newest first,
// at most `limit`.
std::vector<LoadedFont> fontsToAsk(const std::vector<LoadedFont>& fonts, const BankState& recorded,
                                   size_t limit);

ReconcilePlan planReconcile(const ReconcileInput& input);

// What merging a plan leaves to do and to say.
struct MergeOutcome {
  std::vector<std::string> notes;      // debug lines
  std::vector<std::string> overlaps;   // refusal lines
  std::vector<FontRecord> replaced;    // owed unloads the merge added: carry them out
  std::vector<int64_t> underBankZero;  // start fonts to unload once bank 0 is restored
};

// The plan applied to the store as it is under its lock (again on every
// try): lost records give up their ids (keep-banks) or go, settled loads
// and other clients' fonts take their banks where they fit.
void mergePlan(BankState& state, const ReconcilePlan& plan, const ReconcileInput& input,
               MergeOutcome& outcome);

// The same record of the same font: bank, path and font id.
bool sameRecord(const FontRecord& a, const FontRecord& b);

// A record of a font the server holds, its bank told by the file's preset
// banks against `inst`, else by `inst` alone; nothing when it cannot be
// told (`unplaced` then says why, when given) or the font is gone.
std::optional<FontRecord> placeServerFont(int64_t id, const std::string& path,
                                          const std::optional<std::vector<int>>& inst,
                                          const SoundFontInfo* file, const std::string& deviceName,
                                          std::string* unplaced);

}  // namespace sfman::fluid
