// Restores for real: the batch file's shell-script twin run by sh against
// our manager library, with file names the shell and the store must keep
// exactly as they are.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "testing/bankvox_run.h"
#include "testing/in_process_run.h"
#include "testing/soundfont_builder.h"

namespace sfman {
namespace {

using bankvox::testing::ProcessResult;
using bankvox::testing::readFile;
using bankvox::testing::RealRun;
using bankvox::testing::runInProcess;
using bankvox::testing::runProcess;
using bankvox::testing::SoundFontFixture;
using bankvox::testing::writeFile;
using bankvox::testing::writeSoundFont;

// Runs a restore script the way a user would: sh, with bankvox on the PATH.
ProcessResult restore(RealRun& run, const std::string& script, const std::string& folder = "") {
  // `auto` makes a copy, so the changed PATH and working directory do not leak into the run's
  // later calls.
  auto options = run.options();
  const std::string program = BANKVOX_EXE;
  const char* path = std::getenv("PATH");
  // The folder of the built program goes first, so the script's plain "bankvox" finds it before
  // any installed one.
  options.environment["PATH"] =
      program.substr(0, program.rfind('/')) + ":" + (path ? path : "/usr/bin:/bin");
  if (!folder.empty()) options.workingDirectory = folder;
  return runProcess({"/bin/sh", script}, options);
}

// Writes a font and returns its full path. With the default fixture the bank is listed as "Fixture
// Font".
std::string font(const std::string& folder, const std::string& name, SoundFontFixture f = {}) {
  const std::string path = folder + "/" + name;
  writeSoundFont(path, f);
  return path;
}

// The folder's name holds spaces, single quotes, a variable and backticks, each of which sh would
// act on if the script quoted it badly. The file names add a lone apostrophe and a leading dash
// that could pass for an option. The listing taken before the clear is the yardstick for both
// restores.
TEST(Restore, AShellScriptBringsBackEveryBankFromAFolderWithShellCharacters) {
  RealRun run;
  const std::string folder = run.dir().file("my fonts 'n' $HOME `x`");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  SoundFontFixture strings;
  strings.name = "Strings";
  strings.presetBanks = {0, 1};
  const std::string piano = font(folder, "piano.sf2");
  const std::string quoted = font(folder, "it's.sf2", strings);
  const std::string dashed = font(folder, "-dash.sf2");
  ASSERT_EQ(runInProcess(run, {"-nt", "2", piano}).exitStatus, 0);
  ASSERT_EQ(runInProcess(run, {"-nt", "5", quoted}).exitStatus, 0);
  ASSERT_EQ(runInProcess(run, {"-nt", "9", dashed}).exitStatus, 0);
  // Exact text is asserted here, so the later comparisons with `before` cannot pass on two equally
  // wrong or empty listings.
  const std::string before = runInProcess(run, {"-nt", "-L"}).out;
  ASSERT_EQ(before, "[  2] Fixture Font (" + piano + ")\n[  5] Strings (" + quoted +
                        ")\n[  9] Fixture Font (" + dashed + ")\n");

  // With -v the run names both files it made, full.bat and full.sh, and lists the banks in rising
  // order.
  EXPECT_EQ(runInProcess(run, {"-nt", "-v", "-d", "full"}).out,
            "Verbose mode on\nSoundFont Manager Initialized OK\nBat file creation\n"
            "Creating BANKVOX compatible .bat file (full.bat) with the folowing soundfonts :\n"
            "2  " +
                piano + "\n5  " + quoted + "\n9  " + dashed +
                "\nCreated-bat file 'full.bat'\nCreated shell script 'full.sh'\nDevice closed\n");
  // Without -v only the batch file is named, but the shell script is written too: hand.sh is run
  // further down.
  EXPECT_EQ(runInProcess(run, {"-nt", "-dist", "hand"}).out, "Created-bat file 'hand.bat'\n");

  // The banks must be gone before the script runs, or the final listing would match even if it
  // loaded nothing.
  ASSERT_EQ(runInProcess(run, {"-nt", "-C", "-l"}).out, "");
  ProcessResult restored = restore(run, run.dir().file("full.sh"));
  EXPECT_EQ(restored.exitStatus, 0) << restored.out << restored.err;
  EXPECT_EQ(restored.err, "");
  EXPECT_EQ(runInProcess(run, {"-nt", "-L"}).out, before);

  // The bare names load from the folder the script runs in.
  ASSERT_EQ(runInProcess(run, {"-nt", "-C"}).out, "");
  // The fonts' folder is the working directory here, because this script holds names without a
  // folder.
  restored = restore(run, run.dir().file("hand.sh"), folder);
  EXPECT_EQ(restored.exitStatus, 0) << restored.out << restored.err;
  EXPECT_EQ(runInProcess(run, {"-nt", "-L"}).out, before);
}

// Bytes that form no valid UTF-8 must survive the load, the store, the listing and both scripts
// unchanged.
TEST(Restore, PathsThatAreNotUtf8ComeBackByteForByte) {
  RealRun run;
  // 0xff occurs nowhere in UTF-8, and the other two bytes lack the continuation bytes they would
  // need. A hex escape swallows every hex digit after it, so a letter from a to f must not
  // directly follow one.
  const std::string latin1 = font(run.dir().path(), "Fl\xfcgel \xe9\xff.sf2");
  ASSERT_EQ(runInProcess(run, {"-nt", "3", latin1}).out, "[  3]  " + latin1 + "\n");
  const std::string listed = runInProcess(run, {"-nt", "-L"}).out;
  EXPECT_EQ(listed, "[  3] Fixture Font (" + latin1 + ")\n");
  ASSERT_EQ(runInProcess(run, {"-nt", "-d", "setup"}).exitStatus, 0);
  // The batch file is checked as bytes, with its CRLF line end, since only its shell twin can be
  // run here.
  EXPECT_NE(readFile(run.dir().file("setup.bat")).find("  3 \"" + latin1 + "\"\r\n"),
            std::string::npos);
  ASSERT_EQ(runInProcess(run, {"-nt", "-C", "-l"}).out, "");
  const ProcessResult restored = restore(run, run.dir().file("setup.sh"));
  EXPECT_EQ(restored.exitStatus, 0) << restored.out;
  EXPECT_EQ(runInProcess(run, {"-nt", "-L"}).out, listed);
}

// Device zero holds bank 4 and device one holds bank 6, so a script that lost its device number
// would show up in either listing.
TEST(Restore, AScriptFromDeviceOneRestoresDeviceOneAndLeavesDeviceZero) {
  RealRun run;
  run.config("[[device]]\nname = \"rack a\"\n[[device]]\nname = \"rack b\"\n");
  const std::string a = font(run.dir().path(), "a.sf2");
  const std::string b = font(run.dir().path(), "b.sf2");
  ASSERT_EQ(runInProcess(run, {"-nt", "4", a}).exitStatus, 0);
  ASSERT_EQ(runInProcess(run, {"-nt", "-n", "1", "6", b}).exitStatus, 0);
  ASSERT_EQ(runInProcess(run, {"-nt", "-n", "1", "-d", "rackb"}).exitStatus, 0);
  // The clearing line must carry the device number as well; without it the script would empty
  // device zero.
  EXPECT_NE(readFile(run.dir().file("rackb.bat")).find("bankvox -nt -n 1 -C\r\n"),
            std::string::npos);
  // Only device one is emptied. Device zero's bank stays loaded so that the last check can tell
  // whether the script touched it.
  ASSERT_EQ(runInProcess(run, {"-nt", "-n", "1", "-C"}).exitStatus, 0);
  const ProcessResult restored = restore(run, run.dir().file("rackb.sh"));
  EXPECT_EQ(restored.exitStatus, 0) << restored.out;
  EXPECT_EQ(runInProcess(run, {"-nt", "-n", "1", "-L"}).out, "[  6] Fixture Font (" + b + ")\n");
  EXPECT_EQ(runInProcess(run, {"-nt", "-L"}).out, "[  4] Fixture Font (" + a + ")\n");
}

// The store's relative path counts from the folder of devices.toml, not from where the program is
// started.
TEST(Restore, ARelativeStoreLivesBesideTheDevicesFile) {
  RealRun run;
  run.config("[[device]]\nstore = \"banks/rack.json\"\n");
  const std::string a = font(run.dir().path(), "a.sf2");
  ASSERT_EQ(runInProcess(run, {"-nt", "4", a}).exitStatus, 0);
  ASSERT_EQ(mkdir(run.dir().file("elsewhere").c_str(), 0700), 0);
  // From here a store looked up by working directory would be elsewhere/banks/rack.json, which
  // does not exist, and the listing would lack bank 4.
  run.options().workingDirectory = run.dir().file("elsewhere");
  EXPECT_EQ(runInProcess(run, {"-nt", "-L"}).out, "[  4] Fixture Font (" + a + ")\n");
  EXPECT_NE(readFile(run.dir().file("config/sfman/banks/rack.json")).find("a.sf2"),
            std::string::npos);
  // SFMAN_CONFIG given relative: still the devices file's own folder.
  run.options().workingDirectory = run.dir().path();
  // Now the devices file's own path is relative: it is found from the working directory, and the
  // store still from config/sfman.
  run.options().environment["SFMAN_CONFIG"] = "config/sfman/devices.toml";
  run.options().unset = {"LD_LIBRARY_PATH", "SFMAN_DEBUG"};
  run.options().workingDirectory = run.dir().path();
  EXPECT_EQ(runInProcess(run, {"-nt", "-L"}).out, "[  4] Fixture Font (" + a + ")\n");
}

// A restore that could not load every bank says which and fails, after it
// has tried every one.
TEST(Restore, AShellScriptWithAFailingLoadSaysWhichAndFails) {
  RealRun run;
  const std::string folder = run.dir().file("fonts");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  // The font that will vanish takes the lower bank, 3, so bank 4 loading shows that the script
  // went on after the failure.
  const std::string kept = font(folder, "kept.sf2"), gone = font(folder, "gone.sf2");
  ASSERT_EQ(runInProcess(run, {"-nt", "3", gone}).exitStatus, 0);
  ASSERT_EQ(runInProcess(run, {"-nt", "4", kept}).exitStatus, 0);
  ASSERT_EQ(runInProcess(run, {"-nt", "-d", "rack"}).exitStatus, 0);
  // The font is removed only after the script is written, so the script still names it and the
  // failure comes during the restore.
  ASSERT_EQ(unlink(gone.c_str()), 0);
  const ProcessResult result = restore(run, run.dir().file("rack.sh"));
  EXPECT_EQ(result.exitStatus, 1) << result.out;
  EXPECT_NE(result.err.find("Banks that could not be loaded: 3\n"), std::string::npos)
      << result.err;
  // Bank 3 is absent rather than left over from before, and bank 4 is back.
  EXPECT_EQ(runInProcess(run, {"-nt", "-L"}).out, "[  4] Fixture Font (" + kept + ")\n");
}

}  // namespace
}  // namespace sfman
