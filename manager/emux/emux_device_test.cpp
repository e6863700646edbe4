// The card device through the card stand-in, run as a card owner runs it:
// bankvox and the card owners' own loader in turn on one card, its file
// read back after each run.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/bankvox_run.h"
#include "testing/process.h"
#include "testing/soundfont_builder.h"
#include "testing/temp_dir.h"

namespace bankvox::testing {
namespace {

constexpr const char* kLoader = "/usr/bin/asfxload";
constexpr const char* kTim = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr const char* kFluid = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr long kMegabyte = 1l << 20;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A font on the card, as the stand-in's file records it.
struct CardFont {
  int bank = -1;  // from our label, "bank N ..."; -1 for another loader's font
  int voices = 0;
  bool locked = false;
};

class EmuxDevice : public ::testing::Test {
 protected:
  void SetUp() override { card(32 * kMegabyte); }

  void card(long memory) {
    std::remove(run_.dir().file("card").c_str());
    for (ProcessOptions* options : {&run_.options(), &loader_}) {
      options->environment["LD_PRELOAD"] = EMUX_CARD_PATH;
      options->environment["EMUX_CARD_STATE"] = run_.dir().file("card");
      options->environment["EMUX_CARD_LOG"] = run_.dir().file("log");
      options->environment["EMUX_CARD_MEMORY"] = std::to_string(memory);
      // A sanitizer runtime would refuse to come after the stand-in.
      options->environment["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    }
    run_.config("[[device]]\ntype = \"emux\"\n");
  }
  ProcessResult bankvox(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "-nt");
    return run_.run(arguments);
  }
  ProcessResult loader(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {kLoader};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProcess(argv, loader_);
  }
  std::vector<CardFont> cardFonts() {
    std::vector<CardFont> fonts;
    std::istringstream in(slurp(run_.dir().file("card")));
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      std::string key, label;
      int locked = 0;
      long bytes = 0;
      CardFont font;
      if (!(fields >> key) || key != "font") continue;
      fields >> locked >> bytes >> font.voices >> label;
      font.locked = locked != 0;
      if (label == "bank") fields >> font.bank;
      fonts.push_back(font);
    }
    return fonts;
  }
  // Our banks on the card, in load order.
  std::vector<int> cardBanks() {
    std::vector<int> banks;
    for (const CardFont& font : cardFonts())
      if (font.bank >= 0) banks.push_back(font.bank);
    return banks;
  }
  // The banks the store lists.
  std::set<int> listedBanks() {
    std::set<int> banks;
    std::istringstream in(bankvox({"-l"}).out);
    for (std::string line; std::getline(in, line);)
      if (line.size() > 5 && line[0] == '[') banks.insert(std::stoi(line.substr(1, 3)));
    return banks;
  }
  void clearLog() { std::remove(run_.dir().file("log").c_str()); }
  // The sample and voice records sent since the log was cleared.
  std::vector<std::string> sentRecords() {
    std::vector<std::string> records;
    std::istringstream in(slurp(run_.dir().file("log")));
    for (std::string line; std::getline(in, line);)
      if (line.rfind("LOAD_DATA", 0) == 0 || line.rfind("LOAD_INFO", 0) == 0)
        records.push_back(line);
    return records;
  }
  std::string fixture(const std::string& name, std::vector<uint16_t> banks = {0}) {
    SoundFontFixture font;
    font.name = name;
    font.presetBanks = std::move(banks);
    const std::string path = run_.dir().file(name + ".sf2");
    writeSoundFont(path, font);
    return path;
  }

  RealRun run_;
  ProcessOptions loader_;
};

// The peer plays a preset of bank b > 0 at b; ours, loaded at bank N, at
// N + b, as every device here does.
std::string asOurs(std::string record, int bank) {
  const size_t payload = record.find("len=96 ");
  if (payload == std::string::npos) return record;
  const size_t at = payload + 7;
  const int peerBank = std::stoi(record.substr(at, 2), nullptr, 16);
  if (peerBank != 128 && peerBank != bank) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", peerBank + bank);
    record.replace(at, 2, hex);
  }
  return record;
}

// Where ours differ, by design: an amount summed past its generator's
// end is that end, as the SoundFont ranges say: a pan past full right
// (500) is full right (127), a chorus or reverb send past 1000 is full
// (255). The peer sets such an amount to 127 or 255 before it scales it,
// and sends 79 and 65.
bool differsOnlyPastAnEnd(const std::string& ours, const std::string& theirs) {
  struct Field {
    size_t offset;  // in the payload, the 4-byte voice header first
    const char *ours, *theirs;
  };
  constexpr Field kFields[] = {{38, "7f", "4f"}, {84, "ff", "41"}, {85, "ff", "41"}};
  const size_t payload = ours.find("len=96 ") + 7;
  if (ours.size() != theirs.size() || ours.size() < payload + 2 * 92) return false;
  std::string mended = theirs;
  for (const Field& field : kFields) {
    const size_t at = payload + 2 * field.offset;
    if (ours.compare(at, 2, field.ours) == 0 && theirs.compare(at, 2, field.theirs) == 0)
      mended.replace(at, 2, field.ours);
  }
  return mended == ours;
}

TEST_F(EmuxDevice, TheSampleAndVoiceRecordsAreThoseOfTheCardOwnersLoader) {
  card(256 * kMegabyte);
  for (const char* font : {kTim, kFluid}) {
    SCOPED_TRACE(font);
    ASSERT_EQ(loader({"-i"}).exitStatus, 0);
    clearLog();
    ASSERT_EQ(loader({"-b", "1", font}).exitStatus, 0);
    const std::vector<std::string> theirs = sentRecords();
    ASSERT_EQ(loader({"-i"}).exitStatus, 0);
    clearLog();
    const ProcessResult loaded = bankvox({"1", font});
    ASSERT_EQ(loaded.exitStatus, 0) << loaded.out << loaded.err;
    const std::vector<std::string> ours = sentRecords();
    ASSERT_GT(theirs.size(), 500u);
    ASSERT_EQ(ours.size(), theirs.size());
    size_t differ = 0;
    for (size_t r = 0; r < ours.size(); ++r)
      if (ours[r] != asOurs(theirs[r], 1) && !differsOnlyPastAnEnd(ours[r], asOurs(theirs[r], 1)) &&
          differ++ < 3)
        ADD_FAILURE() << "record " << r << "\n ours:   " << ours[r]
                      << "\n theirs: " << asOurs(theirs[r], 1);
    EXPECT_EQ(differ, 0u);
    ASSERT_EQ(bankvox({"-c", "1"}).exitStatus, 0);
  }
}

struct CardCase {
  long memory;
  bool timFits;
};

TEST_F(EmuxDevice, AFontThatDoesNotFitIsRefusedBeforeTheCardIsTouched) {
  for (const CardCase c : {CardCase{512l << 10, false}, CardCase{28 * kMegabyte, true},
                           CardCase{32 * kMegabyte, true}}) {
    SCOPED_TRACE(c.memory);
    card(c.memory);
    ASSERT_EQ(loader({"-M"}).exitStatus, 0);  // the card's file, before
    const ProcessResult tim = bankvox({"1", kTim});
    EXPECT_EQ(tim.exitStatus == 0, c.timFits) << tim.out << tim.err;
    const std::string before = slurp(run_.dir().file("card"));
    const ProcessResult fluid = bankvox({"2", kFluid});
    EXPECT_EQ(fluid.out, "Error: Couldn't load bank 2. Sound Memory Insufficient\n");
    EXPECT_NE(fluid.err.find("not enough sample memory on the card: the font needs 14"),
              std::string::npos)
        << fluid.err;
    EXPECT_EQ(slurp(run_.dir().file("card")), before);
    EXPECT_EQ(listedBanks(), c.timFits ? std::set<int>{1} : std::set<int>{});
    EXPECT_EQ(cardBanks(), c.timFits ? std::vector<int>{1} : std::vector<int>{});
  }
  // Compressed samples are no PCM for the card.
  const std::string sf3 = run_.dir().file("compressed.sf3");
  writeSoundFont(sf3, fixtureFrom("/usr/share/sounds/sf3/MuseScore_General.sf3", 2));
  const std::string before = slurp(run_.dir().file("card"));
  const ProcessResult compressed = bankvox({"5", sf3});
  EXPECT_EQ(compressed.out, "Error: Couldn't load bank 5. Support Invalid\n");
  EXPECT_NE(compressed.err.find("the card plays 16-bit PCM only"), std::string::npos)
      << compressed.err;
  EXPECT_EQ(slurp(run_.dir().file("card")), before);
}

// A card whose driver takes more memory than the samples' words (its
// blocks) may still run out half-way: what was sent goes again, and the
// card holds what it held before.
TEST_F(EmuxDevice, ACardThatRunsOutHalfWayHoldsWhatItHeldBefore) {
  card(12 * kMegabyte);
  ASSERT_EQ(bankvox({"1", kTim}).exitStatus, 0);
  // 520 samples of 4 KB more each: 2 MB more than the 5.5 MB its words take.
  for (ProcessOptions* options : {&run_.options(), &loader_})
    options->environment["EMUX_CARD_OVERHEAD"] = "4096";
  const ProcessResult second = bankvox({"2", kTim});
  EXPECT_EQ(second.out, "Error: Couldn't load bank 2. Sound Memory Insufficient\n");
  EXPECT_NE(second.err.find("the card ran out of sample memory"), std::string::npos) << second.err;
  EXPECT_EQ(listedBanks(), std::set<int>{1});
  EXPECT_EQ(cardBanks(), std::vector<int>{1});
  EXPECT_EQ(cardFonts().back().voices, 2063);
  // The store knows the card as it is now: the next open sends nothing.
  clearLog();
  EXPECT_EQ(listedBanks(), std::set<int>{1});
  EXPECT_EQ(sentRecords(), std::vector<std::string>{});
}

TEST_F(EmuxDevice, AClearGoesBackToTheLockPointAndLoadsTheOtherBanksAgain) {
  // The font a card owner loads at boot, locked, stays through everything.
  ASSERT_EQ(loader({kTim}).exitStatus, 0);
  ASSERT_EQ(bankvox({"1", kTim}).exitStatus, 0);
  ASSERT_EQ(bankvox({"2", fixture("Second")}).exitStatus, 0);
  ASSERT_EQ(bankvox({"4", fixture("Fourth")}).exitStatus, 0);
  const ProcessResult info = bankvox({"-i"});
  EXPECT_NE(info.out.find("Emux WaveTable"), std::string::npos) << info.out;
  EXPECT_EQ(cardBanks(), (std::vector<int>{1, 2, 4}));
  ASSERT_EQ(bankvox({"-c", "1"}).exitStatus, 0);
  EXPECT_EQ(cardBanks(), (std::vector<int>{2, 4}));  // in the order they were loaded
  EXPECT_EQ(listedBanks(), (std::set<int>{2, 4}));
  EXPECT_NE(bankvox({"-L"}).out.find("[  2] Second ("), std::string::npos);
  const std::vector<CardFont> fonts = cardFonts();
  ASSERT_EQ(fonts.size(), 3u);
  EXPECT_TRUE(fonts[0].locked);
  for (const CardFont& font : fonts) EXPECT_GT(font.voices, 0);
  // The batch file loads the banks again once they are all cleared.
  ASSERT_EQ(bankvox({"-d", "banks"}).exitStatus, 0);
  ASSERT_EQ(bankvox({"-C"}).exitStatus, 0);
  EXPECT_EQ(cardBanks(), std::vector<int>{});
  EXPECT_EQ(cardFonts().size(), 1u);
  const std::string script = slurp(run_.dir().file("banks.sh"));
  EXPECT_NE(script.find("Second.sf2"), std::string::npos) << script;
  ProcessOptions restore = run_.options();
  const std::string program = BANKVOX_EXE;
  restore.environment["PATH"] = program.substr(0, program.rfind('/')) + ":/usr/bin:/bin";
  const ProcessResult restored = runProcess({"/bin/sh", run_.dir().file("banks.sh")}, restore);
  EXPECT_EQ(restored.exitStatus, 0) << restored.out << restored.err;
  EXPECT_EQ(listedBanks(), (std::set<int>{2, 4}));
  const std::vector<int> reloaded = cardBanks();
  EXPECT_EQ(std::set<int>(reloaded.begin(), reloaded.end()), (std::set<int>{2, 4}));
}

TEST_F(EmuxDevice, ACardThatLostItsFontsGetsThemBackAtTheNextOpen) {
  ASSERT_EQ(bankvox({"1", kTim}).exitStatus, 0);
  const std::string third = fixture("Third");
  ASSERT_EQ(bankvox({"3", third}).exitStatus, 0);
  ASSERT_EQ(loader({"-M"}).exitStatus, 0);
  const std::string loaded = loader({"-M"}).out;
  ASSERT_EQ(loader({"-i"}).exitStatus, 0);  // a reboot, or another program's reset
  EXPECT_EQ(cardBanks(), std::vector<int>{});
  EXPECT_EQ(listedBanks(), (std::set<int>{1, 3}));
  EXPECT_EQ(cardBanks(), (std::vector<int>{1, 3}));
  EXPECT_EQ(loader({"-M"}).out, loaded);
  // A font another program appends after ours is left where it is.
  ASSERT_EQ(loader({"-b", "9", kTim}).exitStatus, 0);
  EXPECT_EQ(listedBanks(), (std::set<int>{1, 3}));
  EXPECT_EQ(cardFonts().size(), 3u);
  // A file that is gone by the next reset is forgotten, and says so.
  std::remove(third.c_str());
  ASSERT_EQ(loader({"-i"}).exitStatus, 0);
  const ProcessResult listed = bankvox({"-l"});
  EXPECT_EQ(listed.out, "[  1] TimGM6mb1.sf2\n");
  EXPECT_NE(listed.err.find(third +
                            " (bank 3) was forgotten when the card's banks were loaded "
                            "again: " +
                            third + ": no such file"),
            std::string::npos)
      << listed.err;
  EXPECT_EQ(cardBanks(), std::vector<int>{1});
}

// A kit plays at 128 from any bank: of two fonts with one kit, the card
// plays the one loaded last.
TEST_F(EmuxDevice, WhatABankPlaysIsWhatTheCardWasSent) {
  ASSERT_EQ(bankvox({"1", kTim}).exitStatus, 0);
  ASSERT_EQ(bankvox({"2", kTim}).exitStatus, 0);
  const std::string listed = bankvox({"-p"}).out;
  const size_t second = listed.find("[  2]");
  ASSERT_NE(second, std::string::npos) << listed;
  const std::string first = listed.substr(0, second), last = listed.substr(second);
  EXPECT_NE(first.find("      1-000 Piano 1\n"), std::string::npos) << first;
  EXPECT_NE(first.find("    128-000 Standard  (drum kit: bank select 0 on the percussion "
                       "channel)  (hidden by bank 2)\n"),
            std::string::npos)
      << first;
  EXPECT_NE(last.find("      2-000 Piano 1\n"), std::string::npos) << last;
  EXPECT_NE(last.find("    128-000 Standard  (drum kit: bank select 0 on the percussion "
                      "channel)\n"),
            std::string::npos)
      << last;
}

// Every step that changes the card or the store, cut short in turn: the
// next open leaves the card holding just what the store lists.
TEST_F(EmuxDevice, AKillAtEveryStepLeavesAStoreTheNextOpenMakesTrue) {
  const std::string first = fixture("First"), second = fixture("Second", {0, 1});
  struct Scenario {
    const char* label;
    std::vector<std::string> before, killed;
  };
  const Scenario scenarios[] = {
      {"a load", {"2", second}, {"1", first}},
      {"a load over a bank", {"1", first, "3", second}, {"1", second}},
      {"a clear", {"1", first, "3", second}, {"-c", "1"}},
  };
  for (const Scenario& scenario : scenarios) {
    for (int at = 1;; ++at) {
      ASSERT_LT(at, 200) << scenario.label << ": the run was killed at every step";
      card(32 * kMegabyte);
      std::remove((run_.dir().file("state/sfman/emux-0.json")).c_str());
      for (size_t b = 0; b < scenario.before.size(); b += 2)
        ASSERT_EQ(bankvox({scenario.before[b], scenario.before[b + 1]}).exitStatus, 0);
      run_.options().environment["LD_PRELOAD"] =
          std::string(KILL_HELPER_PATH) + ":" + EMUX_CARD_PATH;
      run_.options().environment["BANKVOX_KILL_AT"] = std::to_string(at);
      const ProcessResult killed = bankvox(scenario.killed);
      run_.options().environment["LD_PRELOAD"] = EMUX_CARD_PATH;
      run_.options().environment.erase("BANKVOX_KILL_AT");
      const std::set<int> listed = listedBanks();
      const std::vector<int> onCard = cardBanks();
      EXPECT_EQ(std::set<int>(onCard.begin(), onCard.end()), listed)
          << scenario.label << ", killed at step " << at;
      EXPECT_EQ(onCard.size(), listed.size()) << scenario.label << ", killed at step " << at;
      if (killed.signal == 0) break;  // past the last step: the run went through
    }
  }
}

}  // namespace
}  // namespace bankvox::testing
