// Loading a bank end to end: the program's output and what reached the
// manager.
#include <gtest/gtest.h>

#include "testing/bankvox_run.h"
#include "testing/in_process_run.h"

namespace bankvox {
namespace {

using testing::FakeRun;
using testing::InProcessRun;
using Calls = std::vector<std::string>;

// The line the fake manager records for a load on device 0. The length counts the path's
// terminating zero, hence one more than its size.
std::string loadCall(int bank, const std::string& path) {
  return "load 0 " + std::to_string(bank) + " length=" + std::to_string(path.size() + 1) +
         " flags=0 " + path;
}

// Numbers below 100 are padded to three columns, while 1000 widens the field and is not cut. It
// also shows that a bank above 127 is handed on, leaving the manager to accept or refuse it.
TEST(LoadSoundFont, LoadsTheFullPathAndAlignsTheBankNumber) {
  InProcessRun run;
  const std::string cwd = run.dir().path();
  const std::pair<const char*, const char*> banks[] = {
      {"3", "[  3]  "}, {"42", "[ 42]  "}, {"127", "[127]  "}, {"1000", "[1000]  "}};
  for (const auto& [bank, prefix] : banks) {
    const auto result = run.run({"-nt", bank, "piano"});
    EXPECT_EQ(result.out, prefix + cwd + "/piano.sf2\n");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(run.callsOf({"load"}), (Calls{loadCall(std::atoi(bank), cwd + "/piano.sf2")}));
  }
}

TEST(LoadSoundFont, AddsTheDefaultExtensionOnlyWhereThereIsNone) {
  InProcessRun run;
  const std::string cwd = run.dir().path();
  const std::pair<const char*, std::string> names[] = {
      {"piano", cwd + "/piano.sf2"},
      {"piano.SF2", cwd + "/piano.SF2"},
      {"notes.txt", cwd + "/notes.txt"},
      {"piano.", cwd + "/piano."},
      {"my.banks/piano", cwd + "/my.banks/piano.sf2"},
      {"my.banks\\piano", cwd + "/my.banks\\piano.sf2"},
      {"c:piano", cwd + "/c:piano.sf2"},
      {"/abs/dir/piano", "/abs/dir/piano.sf2"},
  };
  for (const auto& [name, path] : names) {
    const auto result = run.run({"-nt", "1", name});
    EXPECT_EQ(result.out, "[  1]  " + path + "\n") << name;
  }
}

// Two kinds of refusal give the same message: text that is no whole number, such as "7x", and
// whole numbers that do not fit 16 bits. Cut to 16 bits, 65539 would become bank 3 and load in the
// wrong place, so it must fail before the manager is called.
TEST(LoadSoundFont, TakesOnlyAWholeBankNumberAndRefusesWhatDoesNotFit16Bits) {
  InProcessRun run;
  const std::string path = run.dir().file("p.sf2");
  struct Case {
    const char* text;
    std::string out;
    bool loaded;  // false: the manager is not asked
  };
  auto refused = [](const std::string& shown) {
    return "Error: Couldn't load bank " + shown + ". Bank Index Invalid\n";
  };
  const Case cases[] = {
      {"7", "[  7]  " + path + "\n", true},
      {" 5", "[  5]  " + path + "\n", true},
      {"+5", "[  5]  " + path + "\n", true},
      {"200", "[200]  " + path + "\n", true},
      {" -1", refused("-1"), false},
      {"65539", refused("65539"), false},
      {"abc", refused("abc"), false},
      {"l", refused("l"), false},
      {"7x", refused("7x"), false},
      {"3.5", refused("3.5"), false},
      {"0x10", refused("0x10"), false},
      {"1e1", refused("1e1"), false},
      {"", refused(""), false},
      {"99999999999", refused("99999999999"), false},
  };
  for (const Case& c : cases) {
    const auto result = run.run({"-nt", c.text, "p.sf2"});
    EXPECT_EQ(result.out, c.out) << c.text;
    EXPECT_EQ(result.exitStatus, c.loaded ? 0 : 1) << c.text;
    EXPECT_EQ(run.callsOf({"load"}).size(), c.loaded ? 1u : 0u) << c.text;
  }
}

// The first run gets as far as the manager, which answers 108. In the second, 300 letters exceed
// the path limit, so the command returns before any load.
TEST(LoadSoundFont, ReportsARefusedLoadAndAnOverlongNameThenClosesTheDevice) {
  InProcessRun run;
  run.scenario("load-result 108\n");
  auto result = run.run({"-nt", "-v", "5", "-nt", "notes.txt"});
  EXPECT_EQ(result.out, "Verbose mode on\nSoundFont Manager Initialized OK\nLoading SoundFont\n"
                        "Error: Couldn't load bank 5. Format Invalid\nDevice closed\n");
  EXPECT_EQ(result.exitStatus, 1);

  const std::string longName(300, 'n');
  result = run.run({"-nt", "5", longName});
  EXPECT_EQ(result.out, "Error: Invalid SoundFont filename '" + longName + "'\n");
  EXPECT_EQ(result.exitStatus, 1);
  // The recorded calls are those of the latest run alone, so the first run's load is absent here;
  // the close shows that the device is released after an early return too.
  EXPECT_EQ(run.callsOf({"load", "close"}), (Calls{"close 0"}));
}

// The order on the command line does not matter: -l and -C come last, yet the listing still shows
// the old bank 2, and the clear is recorded ahead of the load.
TEST(LoadSoundFont, ClearAndListComeBeforeTheLoad) {
  InProcessRun run;
  run.scenario("bank 2\nname 2 Old\n");
  const std::string path = run.dir().file("new.sf2");
  const auto result = run.run({"-nt", "2", "new", "-l"});
  EXPECT_EQ(result.out, "[  2] Old\n[  2]  " + path + "\n");
  const auto cleared = run.run({"-nt", "2", "new", "-C"});
  EXPECT_EQ(cleared.out, "[  2]  " + path + "\n");
  EXPECT_EQ(cleared.exitStatus, 0);
  EXPECT_EQ(run.callsOf({"clear", "load"}), (Calls{"clear 0 2", loadCall(2, path)}));
}

}  // namespace
}  // namespace bankvox
