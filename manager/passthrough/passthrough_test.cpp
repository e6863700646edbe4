// Our library beside another manager: an "sfman" device passes a device of
// another library through, call for call and code for code, and without a
// devices file a system manager's devices come first. The other library
// here is the scriptable test double, which records every call.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "testing/bankvox_run.h"
#include "testing/in_process_run.h"

namespace sfman {
namespace {

using bankvox::testing::ProcessResult;
using bankvox::testing::readFile;
using bankvox::testing::RealRun;
using bankvox::testing::runInProcess;
using bankvox::testing::writeFile;

// A run of bankvox on our library, with the test double scripted.
struct Beside {
  RealRun run;
  Beside(const std::string& scenario) {
    writeFile(run.dir().file("scenario"), scenario);
    writeFile(run.dir().file("calls"), "");
    run.options().environment["FAKE_SFMAN_SCENARIO"] = run.dir().file("scenario");
    run.options().environment["FAKE_SFMAN_LOG"] = run.dir().file("calls");
  }
  std::string calls() { return readFile(run.dir().file("calls")); }
  // bankvox's code on our library in this process, which loads the double.
  ProcessResult call(const std::vector<std::string>& arguments) {
    return runInProcess(run, arguments);
  }
};

TEST(PassThrough, EveryCallAndCodeGoesThroughUnchanged) {
  Beside b("count 2\ndevice 1\ncaps-name Card Synth\nbank 5\nname 5 Piano\nfile 5 /sf/p.sf2\n"
           "owned 6 5\nload-result 108\nmemory 4194304 2097152\n");
  b.run.config(std::string("[[device]]\ntype = \"sfman\"\nlibrary = \"") + FAKE_MANAGER_PATH +
               "\"\ndevice = 1\n[[device]]\ntype = \"sfman\"\nlibrary = \"" + FAKE_MANAGER_PATH +
               "\"\ndevice = 1\nname = \"Renamed\"\n");
  ProcessResult result = b.call({"-nt", "-L"});
  EXPECT_EQ(result.out, "[  5] Piano (/sf/p.sf2)\n");
  EXPECT_EQ(result.err, "");
  EXPECT_NE(b.calls().find("open 1"), std::string::npos) << b.calls();
  result = b.call({"-nt", "-i"});
  EXPECT_NE(result.out.find("   [0] (free) Card Synth\n   [1] (free) Renamed\n"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("Device Manager: Fake Manager (1.0)"), std::string::npos);
  EXPECT_NE(result.out.find("Available: 2.0MB, Max: 4.0MB"), std::string::npos) << result.out;
  // The other manager's own verdict, and its codes, come back as they are.
  result = b.call({"-nt", "3", "piano"});
  EXPECT_EQ(result.out, "Error: Couldn't load bank 3. Format Invalid\n");
  const std::string path = b.run.dir().file("piano.sf2");
  EXPECT_NE(
      b.calls().find("load 1 3 length=" + std::to_string(path.size() + 1) + " flags=0 " + path),
      std::string::npos)
      << b.calls();
  result = b.call({"-nt", "-c", "6"});
  EXPECT_EQ(result.out, "Error: Bank number 6 is owned by bank 5 and can not be cleared\n");
  EXPECT_EQ(b.call({"-nt", "-c", "5", "-l"}).out, "");
}

TEST(PassThrough, ALibraryThatCannotServeIsADevicesFileError) {
  RealRun run;
  const std::string own = std::string(REAL_MANAGER_DIR) + "/libsfman32.so";
  const std::pair<std::string, std::string> cases[] = {
      {run.dir().file("missing.so"), ": no such file, or one that cannot be read"},
      {NO_EXPORT_LIBRARY_PATH, ": has no SFManager export"},
      {FUNCTION_EXPORT_LIBRARY_PATH, ": its SFManager export is code, not a table"},
      {own, ": our own manager library, which cannot pass through to itself"},
      {"libsfman32.so", ": not a full path"},
  };
  for (const auto& [library, reason] : cases) {
    run.config("[[device]]\ntype = \"sfman\"\nlibrary = \"" + library + "\"\n");
    const ProcessResult result = runInProcess(run, {"-nt", "-l"});
    EXPECT_EQ(result.exitStatus, 3) << library;
    const std::string file = run.dir().file("config/sfman/devices.toml");
    EXPECT_EQ(result.err, "sfman: devices file " + file + "\nsfman: " + file + ":3: " + library +
                              reason + "\n");
  }
}

TEST(PassThrough, WithoutADevicesFileASystemManagersDevicesComeFirst) {
  Beside b("count 2\ncaps-name Card A\ndevice 1\ncaps-name Card B\n");
  const std::string system = b.run.dir().file("system");
  std::filesystem::create_directory(system);
  ASSERT_EQ(symlink(FAKE_MANAGER_PATH, (system + "/libsfman32.so").c_str()), 0);
  b.run.options().environment["SFMAN_SYSTEM_DIR"] = system;
  ProcessResult result = b.call({"-nt", "-i"});
  EXPECT_EQ(result.out.substr(0, result.out.find("The following")),
            "There are 3 SoundFont devices installed on this computer\n"
            "   [0] (free) Card A\n   [1] (free) Card B\n   [2] (free) Virtual SoundFont Device\n");
  // Our own library standing in the system folder is passed over.
  std::filesystem::remove(system + "/libsfman32.so");
  ASSERT_EQ(symlink((std::string(REAL_MANAGER_DIR) + "/libsfman32.so").c_str(),
                    (system + "/libsfman32.so").c_str()),
            0);
  result = b.call({"-nt", "-i"});
  EXPECT_EQ(result.out.substr(0, 57), "There is 1 SoundFont device installed on this computer\n  ");
  b.run.options().environment.erase("SFMAN_SYSTEM_DIR");
  EXPECT_EQ(b.call({"-nt", "-i"}).out.substr(0, 57),
            "There is 1 SoundFont device installed on this computer\n  ");
}

// The corners where another manager could fool us: a copy of our own
// library, and one that calls back into ours during a call. One that
// answers with texts of its own is read as the interface says, and what
// does not fit our caller's buffer is refused as ours would be.
TEST(PassThrough, AnotherManagerCannotFoolIt) {
  const std::string longPath = "/sf/" + std::string(1100, 'p') + ".sf2";
  Beside b("moved-text\nbank 5\nname 5 Piano\nfile 5 /sf/p.sf2\nbank 7\nname 7 Long\nfile 7 " +
           longPath + "\nreenter\n");
  const std::string own = std::string(REAL_MANAGER_DIR) + "/libsfman32.so";
  b.run.options().environment["FAKE_SFMAN_REENTER"] = own;
  b.run.config(std::string("[[device]]\ntype = \"sfman\"\nlibrary = \"") + FAKE_MANAGER_PATH +
               "\"\n");
  ProcessResult result = b.call({"-nt", "-L"});  // ends: no deadlock
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "[  5] Piano (/sf/p.sf2)\n[  7] Long\n");
  EXPECT_NE(b.calls().find("reenter 201"), std::string::npos) << b.calls();
  EXPECT_NE(result.err.find("called back into this one during a call"), std::string::npos);
  EXPECT_NE(result.err.find(" bytes do not fit the caller's buffer of 1023"), std::string::npos)
      << result.err;
  result = b.call({"-nt", "-d", "rack"});
  EXPECT_EQ(result.out, "Error creating .bat file. Pathname Invalid\n");

  b.run.options().environment.erase("FAKE_SFMAN_REENTER");
  writeFile(b.run.dir().file("scenario"), "moved-text\nbank 5\nname 5 Piano\nfile 5 /sf/p.sf2\n");
  result = b.call({"-nt", "-d", "rack"});
  EXPECT_EQ(result.out, "Created-bat file 'rack.bat'\n") << result.err;
  EXPECT_NE(readFile(b.run.dir().file("rack.bat")).find("bankvox -nt   5 \"/sf/p.sf2\"\r\n"),
            std::string::npos);
  writeFile(b.run.dir().file("scenario"), "null-text\nbank 5\n");
  result = b.call({"-nt", "-l"});
  // A crash here would take the test's process with it.
  EXPECT_EQ(result.out, "\nError: Couldn't get bank name (bank 5). Undefined Error\n");

  // A copy of our library in the system folder is told by what it is.
  RealRun run;
  const std::string system = run.dir().file("system");
  std::filesystem::create_directory(system);
  std::filesystem::copy_file(own, system + "/libsfman32.so");
  run.options().environment["SFMAN_SYSTEM_DIR"] = system;
  result = runInProcess(run, {"-nt", "-i"});
  EXPECT_EQ(result.out.substr(0, 57), "There is 1 SoundFont device installed on this computer\n  ")
      << result.out;
  // So is a system library whose SFManager is a function.
  std::filesystem::remove(system + "/libsfman32.so");
  std::filesystem::copy_file(FUNCTION_EXPORT_LIBRARY_PATH, system + "/libsfman32.so");
  result = runInProcess(run, {"-nt", "-i"});
  EXPECT_EQ(result.out.substr(0, 57), "There is 1 SoundFont device installed on this computer\n  ")
      << result.out;
}

}  // namespace
}  // namespace sfman
