// The device handling around the commands, against the scriptable manager:
// in the test's process, and a few runs of the program itself against the
// library on disk.
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/bankvox_run.h"
#include "testing/in_process_run.h"

namespace bankvox {
namespace {

using testing::FakeRun;
using testing::InProcessRun;
using Calls = std::vector<std::string>;

const std::string kInitError =
    "Error initializing the SoundFont Manager : %s\n"
    "Make sure you have installed the SoundFont Manager, and that you use the latest drivers\n"
    "for your SoundFont device\n";

std::string initError(const std::string& text) {
  std::string out = kInitError;
  return out.replace(out.find("%s"), 2, text);
}

TEST(CommandSequence, VerboseDeviceNumberOpensThatDeviceAndClosesIt) {
  FakeRun run;
  run.scenario("count 2\n");
  const auto result = run.run({"-nt", "-v", "-n", "1"});
  EXPECT_EQ(
      result.out,
      "Verbose mode on\ndeviceno set to 1\nSoundFont Manager Initialized OK\nDevice closed\n");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(run.callsOf({"open", "close"}), (Calls{"open 1", "close 1"}));
}

TEST(CommandSequence, OnlyAWholeDeviceNumberOpensADevice) {
  InProcessRun run;
  run.scenario("count 2\n");
  for (const char* text : {"1", " 1", "+1", "01"}) {
    EXPECT_EQ(run.run({"-nt", "-v", "-n", text}).out.substr(16, 18), "deviceno set to 1\n");
    EXPECT_EQ(run.callsOf({"open"}), (Calls{"open 1"})) << text;
  }
  for (const char* text :
       {"abc", "l", "7x", "3.5", "0x10", "1e1", "", "99999999999", "65536", "65537", " -1", "+"}) {
    const auto result = run.run({"-nt", "-v", "-n", text, "-l"});
    EXPECT_EQ(result.out, "Verbose mode on\nSoundFont Manager Initialized OK\n"
                          "Error trying to open SoundFont device number " +
                              std::string(text) + ". Invalid Device Number\n")
        << text;
    EXPECT_EQ(result.exitStatus, 3) << text;
    EXPECT_TRUE(run.callsOf({"open", "owner", "close"}).empty()) << text;
  }
}

TEST(CommandSequence, DeviceBeyondTheCountIsNotOpened) {
  InProcessRun run;
  run.scenario("count 2\n");
  const auto result = run.run({"-nt", "-n", "2", "-l"});
  EXPECT_EQ(result.out, "Error trying to open SoundFont device number 2. Invalid Device Number\n");
  EXPECT_EQ(result.exitStatus, 3);
  EXPECT_TRUE(run.callsOf({"open", "owner", "close"}).empty());
}

TEST(CommandSequence, RefusedOpenEndsTheRunButTheDeviceIsStillClosed) {
  InProcessRun run;
  run.scenario("open-result 202\n");
  const auto result = run.run({"-nt", "-l"});
  EXPECT_EQ(result.out, "Error trying to open SoundFont device number 0. Device Busy\n");
  EXPECT_EQ(result.exitStatus, 3);
  // The client counts a refused device as open and closes it when released.
  EXPECT_EQ(run.callsOf({"open", "owner", "close"}), (Calls{"open 0", "close 0"}));
}

TEST(CommandSequence, InitialisationFailures) {
  InProcessRun run;
  run.scenario("entry-result 5\n");
  auto result = run.run({"-nt", "-v"});
  EXPECT_EQ(result.out, "Verbose mode on\n" + initError("Couldn't Get SFManager Interface"));
  EXPECT_EQ(result.exitStatus, 3);

  // A copy of the program in a folder without any manager library.
  const std::string lonely = run.dir().file("bankvox");
  std::filesystem::copy_file(BANKVOX_EXE, lonely);
  testing::ProcessOptions options;
  options.unset = {"LD_LIBRARY_PATH"};
  result = testing::runProcess({lonely, "-nt", "-l"}, options);
  EXPECT_EQ(result.out, initError("General Failure"));
  EXPECT_EQ(result.exitStatus, 3);
}

// The manager library is looked for in LD_LIBRARY_PATH's folders, then beside
// the program: never in the folder a run starts in, which an empty entry of
// LD_LIBRARY_PATH names to the system's loader, and which may be anyone's.
TEST(CommandSequence, TheManagerIsNeverTakenFromTheFolderARunStartsIn) {
  testing::TempDir dir;
  const std::string planted = dir.file("libsfman32.so"), log = dir.file("calls");
  std::filesystem::copy_file(FAKE_MANAGER_PATH, planted);
  testing::ProcessOptions options;
  options.workingDirectory = dir.path();
  options.environment["FAKE_SFMAN_LOG"] = log;
  options.unset = {"SFMAN_CONFIG", "SFMAN_DEBUG"};
  options.environment["HOME"] = dir.path();
  options.environment["XDG_CONFIG_HOME"] = dir.file("config");
  options.environment["XDG_STATE_HOME"] = dir.file("state");
  for (const char* search : {"", ":", "::/nonexistent:"}) {
    options.environment["LD_LIBRARY_PATH"] = search;
    const auto result = testing::runProcess({BANKVOX_EXE, "-nt", "-i"}, options);
    EXPECT_NE(result.out.find("Virtual SoundFont Device"), std::string::npos)
        << "LD_LIBRARY_PATH='" << search << "': " << result.out << result.err;
    EXPECT_FALSE(std::filesystem::exists(log)) << "LD_LIBRARY_PATH='" << search << "'";
  }
  // A folder that LD_LIBRARY_PATH names is searched first, as the system's
  // loader searches it.
  options.environment["LD_LIBRARY_PATH"] = "/nonexistent:" + dir.path();
  testing::runProcess({BANKVOX_EXE, "-nt", "-i"}, options);
  EXPECT_TRUE(std::filesystem::exists(log));
}

TEST(CommandSequence, CloseFailureStartsOnAFreshLine) {
  InProcessRun run;
  run.scenario("close-result 201\n");
  const auto result = run.run({"-nt", "-v"});
  EXPECT_EQ(result.out, "Verbose mode on\nSoundFont Manager Initialized OK\n\n"
                        "Error: Couldn't close device. Dll Busy\n");
  EXPECT_EQ(result.exitStatus, 1);
}

TEST(CommandSequence, CommandsRunInTheirFixedOrderWhateverTheArguments) {
  FakeRun run;
  // Each command leaves its own mark: -c clears 4; -C tries 9, which
  // stays, and keeps 0; the listing names 0 and 9; the report asks for the
  // caps; the batch file for the caps and 9's file; and the load loads.
  run.scenario("bank 0\nbank 4\nbank 9\nclear-result 9 201\n");
  const std::string sf = run.dir().file("a.sf2");
  const auto result = run.run({"-nt", "4", "-d", "out", sf, "-i", "-l", "-C", "-c", "4"});
  EXPECT_EQ(result.exitStatus, 1) << result.out;
  EXPECT_EQ(run.callsOf({"clear", "name", "caps", "file", "load"}),
            (Calls{"clear 0 4", "clear 0 9", "name 0 0", "name 0 9", "caps 0", "caps 0", "file 0 9",
                   "load 0 4 length=" + std::to_string(sf.size() + 1) + " flags=0 " + sf}));
}

}  // namespace
}  // namespace bankvox
