// The open's decision as a table: server fonts and store records in,
// records, unloads and lines out.
#include "manager/fluidsynth/fluid_reconcile_plan.h"

#include <gtest/gtest.h>

namespace sfman::fluid {
namespace {

constexpr int64_t kNow = 1'000'000;

FontRecord record(uint16_t bank, const std::string& path, int64_t id,
                  std::vector<uint16_t> banks = {}) {
  FontRecord r;
  r.bank = bank;
  r.path = path;
  r.name = path;
  r.banks = banks.empty() ? std::vector<uint16_t>{bank} : std::move(banks);
  r.fontId = id;
  return r;
}

FontRecord pending(uint16_t bank, const std::string& path, int64_t until) {
  FontRecord r = record(bank, path, -1);
  r.pendingUntil = until;
  return r;
}

SoundFontInfo file(std::vector<uint16_t> presetBanks) {
  SoundFontInfo info;
  info.presetBanks = std::move(presetBanks);
  return info;
}

// "3:a#2 5:b#-1", the records as bank, path and font id; "|u:a#1" the
// unloads still owed, "|p:3:a" the pending loads.
std::string describe(const BankState& state) {
  std::string text;
  for (const FontRecord& f : state.fonts())
    text += (text.empty() ? "" : " ") + std::to_string(f.bank) + ":" + f.path + "#" +
            std::to_string(f.fontId);
  for (const FontRecord& u : state.unloads())
    text += "|u:" + u.path + "#" + std::to_string(u.fontId);
  for (const FontRecord& p : state.pending()) text += "|p:" + std::to_string(p.bank) + ":" + p.path;
  return text;
}

std::string ids(const std::vector<FontRecord>& records) {
  std::string text;
  for (const FontRecord& r : records) text += (text.empty() ? "" : " ") + std::to_string(r.fontId);
  return text;
}

struct Case {
  const char* label;
  std::vector<LoadedFont> fonts;  // newest first, as the server lists them
  std::map<int64_t, std::optional<std::vector<int>>> inst;
  std::map<std::string, SoundFontInfo> files;
  std::vector<FontRecord> records, pendingLoads, unloads;
  bool keepBanks;
  // What comes out.
  std::string state;        // describe() of the merged store
  std::string owedUnloads;  // ids the open unloads first
  std::string replaced;     // ids the merge owes and the open then unloads
  std::string lostBanks;    // banks to restore, "3 5"
  // Every line the open prints, exactly: the debug notes, and the
  // refusals (overlaps, then the fonts left out).
  std::vector<std::string> notes, refusals;
  // The records that another run left in the store by the time the lock
  // is taken, and what the merge under the lock makes of them; absent,
  // the store is as the open read it and the locked merge must give what
  // the first one gave.
  std::optional<std::vector<FontRecord>> underLock = std::nullopt;
  std::string lockedState = "";
};

const std::string kOverlaps = " that bankvox holds; it is not listed, saved or cleared";

TEST(ReconcilePlan, EveryCaseOfAnOpen) {
  const std::optional<std::vector<int>> gone;
  // A row a case, as the formatter would not keep it.
  // clang-format off
  const Case cases[] = {
      {"records held as recorded stay", {{2, "a"}, {1, "b"}}, {}, {},
       {record(3, "a", 2), record(5, "b", 1)}, {}, {}, true, "3:a#2 5:b#1", "", "", "", {}, {}},
      {"a lost record gives up its id until it is restored", {}, {}, {}, {record(3, "a", 2)}, {}, {},
       true, "3:a#-1", "", "", "3", {}, {}},
      {"keep-banks off forgets a lost record", {}, {}, {}, {record(3, "a", 2)}, {}, {}, false, "", "",
       "", "3", {"Synth: bank 3 (font 2) is gone from the server; forgotten"}, {}},
      // A restore killed after its first write, before lost ids were
      // forgotten: two records on font 1, one of them another file's.
      {"two records on one font id: the other file's is lost", {{1, "a"}}, {}, {},
       {record(3, "a", 1), record(5, "b", 1)}, {}, {}, true, "3:a#1 5:b#-1", "", "", "5", {}, {}},
      {"a restore cut short: the rest stays owed", {{1, "a"}}, {}, {},
       {record(3, "a", 1), record(5, "b", -1)}, {}, {}, true, "3:a#1 5:b#-1", "", "", "5", {}, {}},
      {"a pending load the server holds is recorded", {{4, "a"}}, {{4, std::vector<int>{3}}},
       {{"a", file({0})}}, {}, {pending(3, "a", kNow + 1)}, {}, true, "3:a#4", "", "", "", {}, {}},
      {"a pending load the server lacks waits for its deadline", {}, {}, {}, {},
       {pending(3, "a", kNow + 1)}, {}, true, "|p:3:a", "", "", "", {}, {}},
      {"a pending load past its deadline goes", {}, {}, {}, {}, {pending(3, "a", kNow - 1)}, {}, true,
       "", "", "", "", {}, {}},
      {"a settled load that replaced a record owes the old font", {{2, "b"}, {1, "a"}},
       {{2, std::vector<int>{3}}}, {}, {record(3, "a", 1)}, {pending(3, "b", kNow + 1)}, {}, true,
       "3:b#2|u:a#1", "", "1", "", {}, {}},
      // A replacing load or a -c killed between its write and the unload.
      {"an owed unload still held is carried out", {{1, "a"}}, {}, {}, {}, {}, {record(3, "a", 1)},
       true, "", "1", "", "", {}, {}},
      {"an owed unload whose font is gone is struck off", {}, {}, {}, {}, {}, {record(3, "a", 1)},
       true, "", "", "", "", {}, {}},
      {"an owed unload whose id names another file now is struck off", {{1, "b"}},
       {{1, std::vector<int>{0}}}, {}, {}, {}, {record(3, "a", 1)}, true, "0:b#1", "", "", "",
       {"Synth: adopted font 1 (b) at bank 0"}, {}},
      {"a lost record found at its bank under a new id is bound again", {{7, "a"}},
       {{7, std::vector<int>{3}}}, {{"a", file({0})}}, {record(3, "a", 1)}, {}, {}, true, "3:a#7",
       "", "", "", {}, {}},
      {"the same file at another bank is adopted there, the record lost", {{7, "a"}},
       {{7, std::vector<int>{5}}}, {{"a", file({0})}}, {record(3, "a", 1)}, {}, {}, true,
       "3:a#-1 5:a#7", "", "", "3", {"Synth: adopted font 7 (a) at bank 5"}, {}},
      {"another client's font is adopted where its banks tell", {{1, "x"}},
       {{1, std::vector<int>{2, 3}}}, {{"x", file({0, 1})}}, {}, {}, {}, true, "2:x#1", "", "", "",
       {"Synth: adopted font 1 (x) at bank 2"}, {}},
      {"another client's font over our bank is left out", {{2, "x"}, {1, "a"}},
       {{2, std::vector<int>{2}}}, {{"x", file({0})}}, {record(2, "a", 1)}, {}, {}, true, "2:a#1", "",
       "", "", {}, {"Synth: font 2 (x) overlaps bank 2" + kOverlaps}},
      {"the start font under a lost bank 0", {{1, "start"}}, {{1, std::vector<int>{0}}}, {},
       {record(0, "a", 4)}, {}, {}, true, "0:a#-1", "", "", "0",
       {"Synth: font 1 (start) overlaps bank 0" + kOverlaps}, {}},
      {"a path with a control byte is left out", {{1, "a\x01"}}, {}, {}, {}, {}, {}, true, "", "", "",
       "", {}, {"Synth: font 1 (a\x01) is not listed, saved or cleared: its path holds a control character"}},
      {"a font whose bank cannot be told", {{1, "x"}}, {{1, std::vector<int>{5, 200}}}, {}, {}, {}, {},
       true, "", "", "", "", {}, {"Synth: font 1 (x) is not listed, saved or cleared: its bank cannot be "
       "told (the file cannot be read here, and its preset banks run from 5 to 200)"}},
      {"a font gone while it was asked about", {{1, "x"}}, {{1, gone}}, {}, {}, {}, {}, true, "", "", "",
       "", {}, {}},
      // Another run wrote the store between the open's read and the lock.
      {"a lost record another run restored meanwhile keeps its new id", {}, {}, {},
       {record(3, "a", 2)}, {}, {}, true, "3:a#-1", "", "", "3", {}, {},
       std::vector<FontRecord>{record(3, "a", 9)}, "3:a#9"},
      {"a font another run took meanwhile is not adopted over it", {{1, "x"}},
       {{1, std::vector<int>{2, 3}}}, {{"x", file({0, 1})}}, {}, {}, {}, true, "2:x#1", "", "", "",
       {}, {"Synth: font 1 (x) overlaps bank 2" + kOverlaps},
       std::vector<FontRecord>{record(2, "y", 5)}, "2:y#5"},
      {"a load another run settled and unloaded after is not replaced twice", {{2, "b"}, {1, "a"}},
       {{2, std::vector<int>{3}}}, {}, {record(3, "a", 1)}, {pending(3, "b", kNow + 1)}, {}, true,
       "3:b#2|u:a#1", "", "", "", {}, {}, std::vector<FontRecord>{record(3, "b", 2)}, "3:b#2"},
  };
  // clang-format on
  for (const Case& c : cases) {
    ReconcileInput input;
    input.deviceName = "Synth";
    input.keepBanks = c.keepBanks;
    input.now = kNow;
    input.fonts = c.fonts;
    input.inst = c.inst;
    input.files = c.files;
    for (const FontRecord& r : c.records) input.recorded.place(r);
    for (const FontRecord& p : c.pendingLoads) input.recorded.addPending(p);
    for (const FontRecord& u : c.unloads) input.recorded.addUnload(u);
    const ReconcilePlan plan = planReconcile(input);
    std::string lost;
    for (const FontRecord& r : plan.lost)
      lost += (lost.empty() ? "" : " ") + std::to_string(r.bank);
    EXPECT_EQ(lost, c.lostBanks) << c.label;
    EXPECT_EQ(ids(plan.owedUnloads), c.owedUnloads) << c.label;

    // As the open does it: a merge into a copy of the store it read, and,
    // when that changed anything, the merge again into the store as it
    // is under the lock, with the same outcome to fill.
    BankState merged = input.recorded;
    MergeOutcome outcome;
    mergePlan(merged, plan, input, outcome);
    BankState locked;
    if (c.underLock) {
      for (const FontRecord& r : *c.underLock) locked.place(r);
    } else {
      locked = input.recorded;
    }
    mergePlan(locked, plan, input, outcome);
    EXPECT_EQ(describe(merged), c.state) << c.label;
    EXPECT_EQ(describe(locked), c.underLock ? c.lockedState : c.state) << c.label;
    EXPECT_EQ(ids(outcome.replaced), c.replaced) << c.label;
    EXPECT_EQ(outcome.notes, c.notes) << c.label;
    std::vector<std::string> refusals = outcome.overlaps;
    refusals.insert(refusals.end(), plan.unplaced.begin(), plan.unplaced.end());
    EXPECT_EQ(refusals, c.refusals) << c.label;
  }
}

TEST(ReconcilePlan, OnlyFontsNoRecordAccountsForAreAskedAbout) {
  BankState recorded;
  recorded.place(record(3, "a", 1));
  recorded.addUnload(record(5, "b", 2));
  const std::vector<LoadedFont> fonts = {{5, "e"}, {4, "d\n"}, {3, "c"}, {2, "b"}, {1, "a"}};
  auto asked = [&](size_t limit) {
    std::vector<int64_t> ids;
    for (const LoadedFont& font : fontsToAsk(fonts, recorded, limit)) ids.push_back(font.id);
    return ids;
  };
  EXPECT_EQ(asked(10), (std::vector<int64_t>{5, 3}));
  EXPECT_EQ(asked(1), (std::vector<int64_t>{5}));
}

}  // namespace
}  // namespace sfman::fluid
