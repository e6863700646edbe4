// Clearing one bank and all user banks, end to end.
#include <gtest/gtest.h>

#include "testing/bankvox_run.h"
#include "testing/in_process_run.h"

namespace bankvox {
namespace {

using testing::FakeRun;
using testing::InProcessRun;
using Calls = std::vector<std::string>;

// Runs the program in process against a scripted fake manager and checks the printed text, the
// exit status and the clear calls for each row. A ClearCase is one row, ClearOne hands it to the
// single test body, and that body sets the scenario, runs the arguments and compares. The calls
// are compared as a complete list, so a row that expects none also proves that a refused bank was
// never sent for clearing.
struct ClearCase {
  // Doubles as the test's name, so it must be unique and free of blanks and punctuation, or
  // GoogleTest rejects the suite.
  const char* label;
  // One directive a line: "bank 5" puts bank 5 in use, "owned 7 6" makes bank 6 the owner of 7,
  // and "clear-result 5 111" makes clearing bank 5 return 111.
  std::string scenario;
  // When -c is repeated the last one counts: "-c 5 -c 7" clears only 7. The order of different
  // options does not matter: "-C -c 0" still clears bank 0 before the others.
  std::vector<std::string> arguments;
  std::string out;
  int exitStatus;
  // In calling order, with the bank as the last number. One request may take many calls: the
  // NeverLetGo row expects the same clear 128 times before the error.
  Calls clears;
  // GoogleTest prints a failing row through this operator; without it the message would show the
  // raw bytes of the struct.
  friend std::ostream& operator<<(std::ostream& os, const ClearCase& c) { return os << c.label; }
};

class ClearOne : public ::testing::TestWithParam<ClearCase> {};

TEST_P(ClearOne, PrintsAndClearsAsExpected) {
  const ClearCase& c = GetParam();
  InProcessRun run;
  run.scenario(c.scenario);
  // Goes ahead of each row's own arguments, and the expected texts are written for runs that have
  // it.
  std::vector<std::string> arguments = {"-nt"};
  arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
  const auto result = run.run(arguments);
  EXPECT_EQ(result.out, c.out);
  EXPECT_EQ(result.exitStatus, c.exitStatus);
  // Only clear calls are picked out, so opening and closing the device does not have to be spelled
  // out in each row.
  EXPECT_EQ(run.callsOf({"clear"}), c.clears);
}

// What a -v run prints before the command's own lines. Being a std::string, it also lets the rows
// append literals with +.
const std::string kVerbose = "Verbose mode on\nSoundFont Manager Initialized OK\n";

// A row a case, as the formatter would not keep it.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, ClearOne,
    ::testing::Values(
        ClearCase{"Silent", "bank 5\n", {"-c", "5"}, "", 0, {"clear 0 5"}},
        ClearCase{"Verbose", "bank 5\n", {"-v", "-c", "5"},
                  kVerbose + "Clearing SoundBank 5\nBank number 5 has been cleared successfully\n"
                             "Device closed\n",
                  0, {"clear 0 5"}},
        ClearCase{"OutOfRange", "bank 5\n", {"-c", "128"},
                  "Error: Bank number out of range. The banknumber specified is 128, it should "
                  "be in the range [0..127]\n",
                  1, {}},
        ClearCase{"LastBank", "bank 127\n", {"-c", "127"}, "", 0, {"clear 0 127"}},
        ClearCase{"Negative", "", {"-c", " -3"},
                  "Error: Bank number out of range. The banknumber specified is -3, it should "
                  "be in the range [0..127]\n",
                  1, {}},
        ClearCase{"NotANumber", "bank 0\nbank 1\nbank 7\n", {"-c", "abc", "-c", "l"},
                  "Error: Bank number out of range. The banknumber specified is l, it should "
                  "be in the range [0..127]\n",
                  1, {}},
        ClearCase{"CutNumbersAreRefused", "bank 7\n", {"-v", "-c", "7x"},
                  kVerbose + "Clearing SoundBank 7x\nError: Bank number out of range. The "
                             "banknumber specified is 7x, it should be in the range [0..127]\n"
                             "Device closed\n",
                  1, {}},
        ClearCase{"SignAndBlanks", "bank 5\n", {"-c", " +5"}, "", 0, {"clear 0 5"}},
        ClearCase{"OwnedByAnother", "bank 6\nowned 7 6\n", {"-c", "7"},
                  "Error: Bank number 7 is owned by bank 6 and can not be cleared\n", 1, {}},
        ClearCase{"NotInUse", "", {"-c", "9"},
                  "Error: Bank number 9 is not in use and can not be cleared\n", 1, {}},
        ClearCase{"Refused", "bank 5\nclear-result 5 111\n", {"-c", "5"},
                  "Error: Couldn't clear bank number 5. Access Not Permitted\n", 1, {"clear 0 5"}},
        ClearCase{"LastOccurrenceCounts", "bank 5\nbank 7\n", {"-c", "5", "-c", "7"}, "", 0,
                  {"clear 0 7"}},
        ClearCase{"NeverLetGo", "bank 5\nsticky 5 -1\n", {"-c", "5", "-l"},
                  "Error: Couldn't clear bank number 5. Bank Could Not Be Cleared\n[  5] Bank 5\n",
                  1, Calls(128, "clear 0 5")},
        ClearCase{"AllSilent", "bank 0\nbank 3\nbank 127\n", {"-C"}, "", 0,
                  {"clear 0 3", "clear 0 127"}},
        ClearCase{"AllVerbose", "bank 3\n", {"-v", "-C"},
                  kVerbose + "Clearing all SoundBanks...All Soundbanks have been cleared "
                             "successfully\nDevice closed\n",
                  0, {"clear 0 3"}},
        ClearCase{"AllVerboseFailure", "bank 3\nclear-result 3 202\nbank 4\n", {"-v", "-C"},
                  kVerbose + "Clearing all SoundBanks...\nError: Couldn't clear banks. Device "
                             "Busy\nDevice closed\n",
                  1, {"clear 0 3"}},
        ClearCase{"AllFailure", "bank 3\nclear-result 3 202\n", {"-C"},
                  "\nError: Couldn't clear banks. Device Busy\n", 1, {"clear 0 3"}},
        ClearCase{"OneThenAll", "bank 0\nbank 2\nbank 3\n", {"-C", "-c", "0"}, "", 0,
                  {"clear 0 0", "clear 0 2", "clear 0 3"}},
        ClearCase{"NothingInUse", "", {"-C"}, "", 0, {}}),
    [](const auto& tested) { return tested.param.label; });
// clang-format on

}  // namespace
}  // namespace bankvox
