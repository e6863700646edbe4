// An open's decision from what the server and the store say, with no
// server and no store in sight.
#include "manager/fluidsynth/fluid_reconcile_plan.h"

#include <algorithm>
#include <set>

#include "base/printable_text.h"
#include "manager/fluidsynth/fluid_records.h"
#include "manager/soundfont/font_name.h"

namespace sfman::fluid {

namespace {

// More fonts than banks can never all be adopted; past this many an open
// stops placing fonts it does not know.
constexpr size_t kMaxAdoptionsPerOpen = 128;

bool contains(const std::vector<FontRecord>& list, const FontRecord& record) {
  return std::find(list.begin(), list.end(), record) != list.end();
}

// Which of the server's fonts the records account for, and the owed
// unloads that the server still holds (their fonts are nobody's).
class Claims {
 public:
  Claims(const std::vector<LoadedFont>& fonts, const BankState& recorded) : fonts_(fonts) {
    for (const LoadedFont& font : fonts) live_[font.id] = font.path;
    for (const FontRecord& record : recorded.fonts())
      if (heldAsRecorded(record)) claimed_.insert(record.fontId);
    for (const FontRecord& owed : recorded.unloads())
      if (heldAsRecorded(owed) && !claimed(owed.fontId)) {
        owedHeld_.push_back(owed);
        claim(owed.fontId);
      }
  }

  const std::vector<FontRecord>& owedHeld() const { return owedHeld_; }

  bool heldAsRecorded(const FontRecord& record) const {
    const auto found = live_.find(record.fontId);
    return found != live_.end() && found->second == record.path;
  }
  bool claimed(int64_t id) const { return claimed_.count(id) != 0; }
  void claim(int64_t id) { claimed_.insert(id); }
  // The newest font of that path that nothing claims yet, or -1.
  int64_t unclaimed(const std::string& path) const {
    for (const LoadedFont& font : fonts_)
      if (font.path == path && !claimed(font.id)) return font.id;
    return -1;
  }

 private:
  const std::vector<LoadedFont>& fonts_;
  std::map<int64_t, std::string> live_;
  std::set<int64_t> claimed_;
  std::vector<FontRecord> owedHeld_;
};

const SoundFontInfo* fileOf(const ReconcileInput& input, const std::string& path) {
  const auto found = input.files.find(path);
  return found == input.files.end() ? nullptr : &found->second;
}

std::optional<FontRecord> placeAsked(const ReconcileInput& input, int64_t id,
                                     const std::string& path, std::string* unplaced) {
  const auto asked = input.inst.find(id);
  if (asked == input.inst.end()) return std::nullopt;
  return placeServerFont(id, path, asked->second, fileOf(input, path), input.deviceName, unplaced);
}

}  // namespace

bool sameRecord(const FontRecord& a, const FontRecord& b) {
  return a.bank == b.bank && a.path == b.path && a.fontId == b.fontId;
}

std::optional<FontRecord> placeServerFont(int64_t id, const std::string& path,
                                          const std::optional<std::vector<int>>& inst,
                                          const SoundFontInfo* file, const std::string& deviceName,
                                          std::string* unplaced) {
  if (!inst) return std::nullopt;  // gone meanwhile
  // The server adds its bank offset to every preset bank: compared with
  // the file's own banks, that tells the offset. Without the file, only
  // the server's banks are left to tell it.
  std::optional<int> offset;
  if (file && !inst->empty() && inst->size() == file->presetBanks.size()) {
    const int candidate = (*inst)[0] - file->presetBanks[0];
    bool consistent = true;
    for (size_t i = 0; i < inst->size(); ++i)
      consistent = consistent && (*inst)[i] - file->presetBanks[i] == candidate;
    if (consistent) offset = candidate;
  }
  if (!offset) offset = offsetFromInst(*inst);
  if (!offset || *offset < 0 || *offset > kLastBank) {
    if (unplaced) {
      std::string banks = "it has no presets";
      if (!inst->empty())
        banks = inst->front() == inst->back()
                    ? "its presets are all in bank " + std::to_string(inst->front())
                    : "its preset banks run from " + std::to_string(inst->front()) + " to " +
                          std::to_string(inst->back());
      *unplaced = deviceName + ": font " + std::to_string(id) + " (" + path +
                  ") is not listed, saved or cleared: its bank cannot be told (" +
                  (file ? "its presets are not the file's" : "the file cannot be read here") +
                  ", and " + banks + ")";
    }
    return std::nullopt;
  }
  FontRecord record = serverFont(static_cast<uint16_t>(*offset), path, file, *inst, id);
  if (*offset == 0) record.banks = {0};  // the synth's own bank 0, as a card's ROM
  return record;
}

std::vector<LoadedFont> fontsToAsk(const std::vector<LoadedFont>& fonts, const BankState& recorded,
                                   size_t limit) {
  const Claims claims(fonts, recorded);
  std::vector<LoadedFont> asks;
  for (const LoadedFont& font : fonts)
    if (!claims.claimed(font.id) && !bankvox::holdsControlByte(font.path) && asks.size() < limit)
      asks.push_back(font);
  return asks;
}

ReconcilePlan planReconcile(const ReconcileInput& input) {
  ReconcilePlan plan;
  const BankState& recorded = input.recorded;
  Claims claims(input.fonts, recorded);
  plan.owedUnloads = claims.owedHeld();
  // Loads whose reply a cut-off run never read: the server holds the font
  // or it does not.
  for (const FontRecord& pending : recorded.pending()) {
    const int64_t id = claims.unclaimed(pending.path);
    if (id < 0) continue;
    claims.claim(id);
    plan.settled.push_back(settledRecord(pending, id, fileOf(input, pending.path)));
  }
  // Records whose font is gone: found again under a new id at their own
  // bank (loaded by the last run's restore, or by the user's own command
  // file), else lost.
  for (const FontRecord& record : recorded.fonts()) {
    if (claims.heldAsRecorded(record)) continue;
    if (const int64_t id = claims.unclaimed(record.path); id >= 0) {
      const std::optional<FontRecord> seen = placeAsked(input, id, record.path, nullptr);
      if (seen && seen->bank == record.bank) {
        claims.claim(id);
        FontRecord again = record;
        again.fontId = id;
        plan.rebound.push_back(std::move(again));
        continue;
      }
    }
    plan.lost.push_back(record);
  }
  // Oldest first, so that an earlier font keeps its banks.
  for (auto font = input.fonts.rbegin(); font != input.fonts.rend(); ++font) {
    if (claims.claimed(font->id)) continue;
    // Such a path would make the store unreadable to every later run.
    if (bankvox::holdsControlByte(font->path)) {
      plan.unplaced.push_back(
          input.deviceName + ": font " + std::to_string(font->id) + " (" + font->path +
          ") is not listed, saved or cleared: its path holds a control character");
      continue;
    }
    if (plan.found.size() >= kMaxAdoptionsPerOpen || !input.inst.count(font->id)) {
      ++plan.unasked;
      continue;
    }
    std::string untold;
    if (std::optional<FontRecord> record = placeAsked(input, font->id, font->path, &untold))
      plan.found.push_back(std::move(*record));
    if (!untold.empty()) plan.unplaced.push_back(std::move(untold));
  }
  return plan;
}

namespace {

// Lost records give up their ids (keep-banks: a restored font may get one
// for another bank, and until its font is loaded again a record holds
// none), or go.
void mergeLost(BankState& state, const ReconcilePlan& plan, const ReconcileInput& input,
               MergeOutcome& outcome) {
  auto lost = [&](const FontRecord& f) {
    return std::any_of(plan.lost.begin(), plan.lost.end(),
                       [&](const FontRecord& l) { return sameRecord(f, l); });
  };
  if (!input.keepBanks) {
    for (const FontRecord& record : plan.lost)
      outcome.notes.push_back(input.deviceName + ": bank " + std::to_string(record.bank) +
                              " (font " + std::to_string(record.fontId) +
                              ") is gone from the server; forgotten");
    state.removeIf(lost);
    return;
  }
  std::vector<FontRecord> owed;
  for (const FontRecord& f : state.fonts())
    if (lost(f) && f.fontId >= 0) owed.push_back(f);
  for (FontRecord& f : owed) {
    f.fontId = -1;
    state.place(std::move(f));
  }
}

// A settled load takes its bank as the load would have: the font it
// replaced is owed to an unload in the same write.
void mergeSettled(BankState& state, const ReconcilePlan& plan, const ReconcileInput& input,
                  MergeOutcome& outcome) {
  state.removePendingIf([&](const FontRecord& p) {
    const bool done =
        std::any_of(plan.settled.begin(), plan.settled.end(),
                    [&](const FontRecord& s) { return s.bank == p.bank && s.path == p.path; });
    return done || p.pendingUntil < input.now;
  });
  for (const FontRecord& record : plan.settled) {
    if (state.checkLoad(record.bank, record.banks) != 0) {
      outcome.overlaps.push_back(input.deviceName + ": font " + std::to_string(record.fontId) +
                                 " (" + record.path +
                                 ") that a cut-off run loaded overlaps banks that "
                                 "bankvox holds; it is not listed, saved or cleared");
      continue;
    }
    const FontRecord* old =
        state.owner(record.bank) == record.bank ? state.occupant(record.bank) : nullptr;
    if (old && old->fontId >= 0 && old->fontId != record.fontId) {
      outcome.replaced.push_back(*old);
      state.addUnload(outcome.replaced.back());
    }
    state.place(record);
  }
}

// Other clients' fonts take their banks where they fit.
void mergeFound(BankState& state, const ReconcilePlan& plan, const ReconcileInput& input,
                MergeOutcome& outcome) {
  const std::string& name = input.deviceName;
  for (const FontRecord& record : plan.found) {
    if (std::any_of(state.fonts().begin(), state.fonts().end(),
                    [&](const FontRecord& f) { return f.fontId == record.fontId; }))
      continue;
    if (state.owner(record.bank) == record.bank || state.checkLoad(record.bank, record.banks)) {
      std::vector<uint16_t> held;
      for (const uint16_t b : record.banks)
        if (state.owner(b) != kNotInUse) held.push_back(b);
      const std::string line = name + ": font " + std::to_string(record.fontId) + " (" +
                               record.path + ") overlaps " +
                               (held.size() == 1 ? "bank " : "banks ") + bankList(held) +
                               " that bankvox holds; it is not listed, saved or cleared";
      // The server's start font under a bank 0 that bankvox loaded is how
      // a restored bank 0 looks after every restart.
      const bool startFont = record.banks == std::vector<uint16_t>{0};
      (startFont ? outcome.notes : outcome.overlaps).push_back(line);
      if (startFont) outcome.underBankZero.push_back(record.fontId);
      continue;
    }
    outcome.notes.push_back(name + ": adopted font " + std::to_string(record.fontId) + " (" +
                            record.path + ") at bank " + std::to_string(record.bank));
    state.place(record);
  }
}

}  // namespace

void mergePlan(BankState& state, const ReconcilePlan& plan, const ReconcileInput& input,
               MergeOutcome& outcome) {
  outcome = MergeOutcome{};
  for (const FontRecord& record : plan.rebound) state.place(record);  // in its own bank
  // Every owed unload the open saw is done or no longer the server's.
  state.removeUnloadIf([&](const FontRecord& u) { return contains(input.recorded.unloads(), u); });
  mergeLost(state, plan, input, outcome);
  mergeSettled(state, plan, input, outcome);
  mergeFound(state, plan, input, outcome);
}

}  // namespace sfman::fluid
