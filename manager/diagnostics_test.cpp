// What our manager library says on standard error when it refuses, end to
// end: the exact line for each kind of refusal, nothing where nothing was
// refused, and nothing at all with SFMAN_DEBUG=0. Standard output is the
// program's own and never changes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "testing/bankvox_run.h"
#include "testing/in_process_run.h"
#include "testing/soundfont_builder.h"

namespace sfman {
namespace {

using bankvox::testing::ProcessResult;
using bankvox::testing::RealRun;
using bankvox::testing::runInProcess;
using bankvox::testing::SoundFontFixture;
using bankvox::testing::writeFile;
using bankvox::testing::writeSoundFont;

const std::string kInitFailure =
    "Error initializing the SoundFont Manager : Couldn't Get SFManager Interface\n"
    "Make sure you have installed the SoundFont Manager, and that you use the latest drivers\n"
    "for your SoundFont device\n";

TEST(Diagnostics, EachDevicesFileMistakeNamesItsFileAndLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"[[device]]\ntype = \"fluidsynth\"\nprot = 9800\n",
       ":3: unknown setting 'prot' for a fluidsynth device"},
      {"[[device]]\n\ntype = \"fluidsyth\"\n", ":3: unknown device type 'fluidsyth'"},
      {"[[device]]\ntype = \"fluidsynth\"\nport = 99999\n", ":3: port must be between 1 and 65535"},
      {"[[device]]\ntype = \"fluidsynth\"\nport = \"9800\"\n", ":3: port must be an integer"},
      {"[[device]]\nmemory = \"3 G\"\n",
       ":2: memory must be a size: bytes, or a number with K, M or G"},
      {"[[device]]\nname = \"" + std::string(50, 'n') + "\"\n", ":2: name is longer than 39 bytes"},
      {"[[device]]\nstore = \"/a\\u0000b\"\n", ":2: store holds a NUL character"},
      {"# devices\n[[device]\n", ":2: "},
  };
  for (const auto& [text, line] : cases) {
    RealRun run;
    run.config(text);
    const std::string file = run.dir().file("config/sfman/devices.toml");
    const ProcessResult result = runInProcess(run, {"-nt", "-l"});
    EXPECT_EQ(result.out, kInitFailure) << text;
    EXPECT_EQ(result.exitStatus, 3) << text;
    const std::string expected = "sfman: devices file " + file + "\nsfman: " + file + line;
    EXPECT_EQ(result.err.substr(0, expected.size()), expected) << text;
    EXPECT_EQ(result.err.back(), '\n');
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << result.err;
  }
}

TEST(Diagnostics, ADevicesFileThatIsNoFileIsRefusedAtOnce) {
  RealRun run;
  ASSERT_EQ(mkfifo(run.dir().file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(run.dir().file("folder").c_str(), 0700), 0);
  const std::pair<std::string, std::string> cases[] = {
      {run.dir().file("missing.toml"), "no such file"},
      {run.dir().file("folder"), "not a regular file"},
      {run.dir().file("fifo"), "not a regular file"},  // would block a plain read for ever
      {"/dev/zero", "not a regular file"},             // would fill the memory
  };
  for (const auto& [path, reason] : cases) {
    run.options().environment["SFMAN_CONFIG"] = path;
    const ProcessResult result = runInProcess(run, {"-nt", "-l"});
    EXPECT_EQ(result.out, kInitFailure);
    EXPECT_EQ(result.err,
              "sfman: devices file " + path + "\nsfman: " + path + ": " + reason + "\n");
  }
  writeFile(run.dir().file("huge.toml"), std::string((1 << 20) + 1, '#'));
  run.options().environment["SFMAN_CONFIG"] = run.dir().file("huge.toml");
  EXPECT_NE(runInProcess(run, {"-nt", "-l"}).err.find("huge.toml: larger than 1048576 bytes\n"),
            std::string::npos);
}

TEST(Diagnostics, EachRefusedLoadSaysWhy) {
  RealRun run;
  run.config("[[device]]\nmemory = 100000\n");
  auto font = [&](const std::string& name, SoundFontFixture f = {}) {
    writeSoundFont(run.dir().file(name), f);
    return run.dir().file(name);
  };
  SoundFontFixture wide;
  wide.name = "Wide";
  wide.presetBanks = {0, 8};
  font("wide.sf2", wide);
  SoundFontFixture big;
  big.sampleBytes = 100001;
  font("big.sf2", big);
  font("plain.sf2");
  writeFile(run.dir().file("text.sf2"), "no RIFF here");
  ASSERT_EQ(mkdir(run.dir().file("folder.sf2").c_str(), 0700), 0);
  ASSERT_EQ(runInProcess(run, {"-nt", "2", "wide"}).err, "");

  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"1", "missing"}, "missing.sf2: no such file"},
      {{"1", "folder.sf2"}, "folder.sf2: a folder, not a SoundFont file"},
      {{"1", "text"}, "text.sf2: RIFF: not a RIFF file"},
      {{"10", "plain"},
       "plain.sf2: bank 10 is held by the font in bank 2 (Wide); it fits at bank 1, the lowest "
       "user bank where it does"},
      {{"1", "big"},
       "big.sf2: not enough sample memory: the font needs 100001 bytes, 99936 of 100000 bytes "
       "are free"},
      // No bank is offered that the load would then refuse for its memory.
      {{"10", "big"},
       "big.sf2: bank 10 is held by the font in bank 2 (Wide); it fits at no user bank now: its "
       "samples need 100001 bytes of sample memory, and 99936 are free"},
  };
  for (const auto& [arguments, reason] : cases) {
    std::vector<std::string> all = {"-nt"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const ProcessResult result = runInProcess(run, all);
    EXPECT_EQ(result.err, "sfman: " + run.dir().path() + "/" + reason + "\n") << arguments[1];
    EXPECT_EQ(result.exitStatus, 1);
  }
  // A bank the new font would occupy, held by another font.
  ASSERT_EQ(runInProcess(run, {"-nt", "11", "plain"}).err, "");
  EXPECT_EQ(runInProcess(run, {"-nt", "3", "wide"}).err,
            "sfman: " + run.dir().file("wide.sf2") +
                ": bank 11, which the font would occupy, is held by the font in bank 11 "
                "(Fixture Font); it fits at bank 1, the lowest user bank where it does\n");
  // A font whose banks reach bank 127 from any user bank, with 127 held.
  ASSERT_EQ(runInProcess(run, {"-nt", "127", "plain"}).err, "");
  SoundFontFixture spread;
  for (uint16_t b = 0; b <= 126; ++b) spread.presetBanks.push_back(b);
  font("spread.sf2", spread);
  EXPECT_NE(runInProcess(run, {"-nt", "4", "spread"}).err.find("; it fits at no user bank now\n"),
            std::string::npos);
  // Standard output is the program's own, and SFMAN_DEBUG=0 silences the library.
  const ProcessResult spoken = runInProcess(run, {"-nt", "1", "missing"});
  run.options().environment["SFMAN_DEBUG"] = "0";
  const ProcessResult silent = runInProcess(run, {"-nt", "1", "missing"});
  EXPECT_EQ(silent.err, "");
  EXPECT_EQ(silent.out, spoken.out);
  EXPECT_EQ(silent.out, "Error: Couldn't load bank 1. Pathname Invalid\n");
}

TEST(Diagnostics, EachStoreTheDeviceWillNotUseIsNamedAndKept) {
  const std::pair<std::string, std::string> cases[] = {
      {"{\"format\":1,\"fonts\":[", "not a JSON object"},
      {"{\"format\":2,\"fonts\":[]}", "format 2 is not ours (1)"},
      {"{\"format\":1,\"fonts\":[]}" + std::string(1, '\0') + "{}", "a NUL byte in the file"},
      {"{\"format\":1,\"fonts\":[]}\n{}", "not a JSON object"},
  };
  for (const auto& [content, reason] : cases) {
    RealRun run;
    run.config("[[device]]\nstore = \"banks.json\"\n");
    const std::string store = run.dir().file("config/sfman/banks.json");
    writeFile(store, content);
    const ProcessResult result = runInProcess(run, {"-nt", "-l"});
    EXPECT_EQ(result.out, "Error trying to open SoundFont device number 0. Device Invalid\n");
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_EQ(result.err, "sfman: " + store + ": " + reason +
                              "; the device will not open and the file is kept\n");
    EXPECT_EQ(bankvox::testing::readFile(store), content);
  }
  RealRun run;
  ASSERT_EQ(mkfifo(run.dir().file("fifo.json").c_str(), 0600), 0);
  for (const std::string& store : {run.dir().file("fifo.json"), std::string("/dev/zero")}) {
    run.config("[[device]]\nstore = \"" + store + "\"\n");
    const ProcessResult result = runInProcess(run, {"-nt", "-l"});
    EXPECT_EQ(result.err,
              "sfman: " + store +
                  ": not a regular file; the device will not open and the file is kept\n");
  }
}

TEST(Diagnostics, NothingOnStandardErrorWhereNothingWasRefused) {
  RealRun run;
  SoundFontFixture f;
  writeSoundFont(run.dir().file("a.sf2"), f);
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"-nt", "1", "a"}, {"-nt", "-L", "-i"}, {"-nt", "-d", "x"}, {"-nt", "-C"}}) {
    const ProcessResult result = runInProcess(run, arguments);
    EXPECT_EQ(result.err, "") << arguments[1];
    EXPECT_EQ(result.exitStatus, 0);
  }
}

// Without a devices file a user at a terminal learns that device 0 plays
// nothing, and how a devices file keeps it first and adds FluidSynth's
// server, once in a terminal session; a script or a pipe hears nothing.
TEST(Diagnostics, TheDefaultDeviceIsNamedVirtualOnceATerminalSession) {
  RealRun run;
  SoundFontFixture f;
  writeSoundFont(run.dir().file("a.sf2"), f);
  EXPECT_EQ(run.run({"-nt", "1", "a"}).err, "");
  run.options().errorOnTerminal = true;
  ProcessResult result = run.run({"-nt", "-l"});
  EXPECT_EQ(result.out, "[  1] Fixture Font\n");
  // Debian's FluidSynth is on the machines the tests run on.
  const std::string note =
      "sfman: no devices file: device 0 is a virtual device (it keeps banks, plays nothing); " +
      run.dir().file("config") +
      "/sfman/devices.toml with [[device]] [[device]] type = \"fluidsynth\" adds FluidSynth's "
      "server as device 1\r\n";
  EXPECT_EQ(result.err, note);
  // The runs of a test share its session.
  EXPECT_EQ(run.run({"-nt", "-l"}).err, "");
  run.config("[[device]]\n");
  EXPECT_EQ(run.run({"-nt", "-l"}).err, "");
}

// The device report is written in one piece, unless standard error ends
// where standard output does: then the library's line about a device that
// cannot be opened stands right after that device's number.
TEST(Diagnostics, TheDeviceReportIsOnePieceUnlessItsErrorsShareItsDestination) {
  RealRun run;
  writeFile(run.dir().file("bad.json"), "not a store\n");
  run.config("[[device]]\nstore = \"" + run.dir().file("good.json") + "\"\n[[device]]\nstore = \"" +
             run.dir().file("bad.json") + "\"\n");
  const std::string why = "sfman: " + run.dir().file("bad.json") + ": not a JSON object";
  const ProcessResult apart = run.run({"-nt", "-i"});
  EXPECT_EQ(apart.out.find("sfman:"), std::string::npos) << apart.out;
  EXPECT_NE(apart.out.find("   [0] (free) Virtual SoundFont Device\n   [1] (free) \n"),
            std::string::npos)
      << apart.out;
  EXPECT_EQ(apart.err.rfind(why, 0), 0u) << apart.err;
  const std::string both = run.dir().file("both.txt");
  const ProcessResult merged = bankvox::testing::runProcess(
      {"/bin/sh", "-c", "exec \"$0\" -nt -i >\"$1\" 2>&1", BANKVOX_EXE, both}, run.options());
  EXPECT_EQ(merged.exitStatus, apart.exitStatus);
  const std::string text = bankvox::testing::readFile(both);
  EXPECT_NE(text.find("   [1] (free) " + why), std::string::npos) << text;
}

// Files that name code to run, and the libraries they name, are trusted as
// ssh trusts its own: the user's or root's, writable by nobody else, in
// folders nobody else can write. Anything else fails the initialisation
// with its line, and nothing is loaded. Another user is played by uid 65534.
TEST(Diagnostics, FilesThatNameCodeAreCheckedLikeSsh) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  RealRun run;
  writeFile(run.dir().file("calls"), "");
  run.options().environment["FAKE_SFMAN_LOG"] = run.dir().file("calls");
  const std::string library = run.dir().file("other.so");
  ASSERT_EQ(bankvox::testing::runProcess({"/bin/cp", FAKE_MANAGER_PATH, library}, run.options())
                .exitStatus,
            0);
  const std::string shared = run.dir().file("shared");
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
  auto initFails = [&](const std::string& reason) {
    const ProcessResult result = runInProcess(run, {"-nt", "-l"});
    EXPECT_EQ(result.out, kInitFailure) << reason;
    EXPECT_NE(result.err.find(reason), std::string::npos) << result.err;
    EXPECT_EQ(bankvox::testing::readFile(run.dir().file("calls")), "") << reason;
  };
  const std::string config = run.dir().file("config/sfman/devices.toml");
  run.config("[[device]]\ntype = \"sfman\"\nlibrary = \"" + library + "\"\n");
  ASSERT_EQ(chown(config.c_str(), 65534, 65534), 0);
  initFails(config + ": belongs to another user; it is not read");
  ASSERT_EQ(chown(config.c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(config.c_str(), 0664), 0);
  initFails(config + ": can be written by group or others; it is not read");
  ASSERT_EQ(chmod(config.c_str(), 0600), 0);
  ASSERT_EQ(chown(library.c_str(), 65534, 65534), 0);
  initFails("library " + library + ": belongs to another user; it is not loaded");
  ASSERT_EQ(chown(library.c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(library.c_str(), 0775), 0);
  initFails("library " + library + ": can be written by group or others; it is not loaded");
  ASSERT_EQ(chmod(library.c_str(), 0755), 0);
  EXPECT_EQ(runInProcess(run, {"-nt", "-l"}).exitStatus, 0);  // now it is trusted
  writeFile(run.dir().file("calls"), "");

  // A link to that very library, or to the devices file, in a folder of
  // another user's: they could point it elsewhere between check and load.
  const std::string theirs = run.dir().file("theirs");
  ASSERT_EQ(mkdir(theirs.c_str(), 0755), 0);
  ASSERT_EQ(symlink(library.c_str(), (theirs + "/lib.so").c_str()), 0);
  ASSERT_EQ(symlink(config.c_str(), (theirs + "/devices.toml").c_str()), 0);
  ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
  const std::string trusted = bankvox::testing::readFile(config);
  run.config("[[device]]\ntype = \"sfman\"\nlibrary = \"" + theirs + "/lib.so\"\n");
  initFails("library " + theirs + "/lib.so: folder " + theirs +
            " belongs to another user; it is not loaded");
  run.config(trusted);
  run.options().environment["SFMAN_CONFIG"] = theirs + "/devices.toml";
  initFails(theirs + "/devices.toml: folder " + theirs +
            " belongs to another user; it is not read");
  run.options().environment.erase("SFMAN_CONFIG");
  EXPECT_EQ(runInProcess(run, {"-nt", "-l"}).exitStatus, 0);
  writeFile(run.dir().file("calls"), "");

  // A devices file in a folder that others can write, not sticky.
  writeFile(shared + "/devices.toml", "[[device]]\nname = \"Planted\"\n");
  ASSERT_EQ(chmod((shared + "/devices.toml").c_str(), 0600), 0);
  run.options().environment["SFMAN_CONFIG"] = shared + "/devices.toml";
  initFails("folder " + shared + " can be written by others");
  run.options().environment.erase("SFMAN_CONFIG");

  // A system manager library that is not trusted is not loaded either.
  const std::string system = run.dir().file("system");
  ASSERT_EQ(mkdir(system.c_str(), 0755), 0);
  ASSERT_EQ(rename(library.c_str(), (system + "/libsfman32.so").c_str()), 0);
  ASSERT_EQ(chmod((system + "/libsfman32.so").c_str(), 0777), 0);
  ASSERT_EQ(unlink(config.c_str()), 0);
  run.options().environment["SFMAN_SYSTEM_DIR"] = system;
  initFails(system + "/libsfman32.so: can be written by group or others; it is not loaded");
  run.options().environment.erase("SFMAN_SYSTEM_DIR");

  // A relative XDG_CONFIG_HOME would be taken against the current folder.
  const std::string relative = shared + "/rel/sfman";
  ASSERT_EQ(mkdir((shared + "/rel").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(relative.c_str(), 0700), 0);
  writeFile(relative + "/devices.toml", "[[device]]\nname = \"Planted\"\n");
  run.options().environment["XDG_CONFIG_HOME"] = "rel";
  run.options().workingDirectory = shared;
  const ProcessResult result = runInProcess(run, {"-nt", "-i"});
  EXPECT_EQ(result.out.find("Planted"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Virtual SoundFont Device"), std::string::npos) << result.out;
}

// A link in the middle of a chain is judged where it stands: the user's own
// link to a link in another user's folder is refused for the devices file,
// a library and SFMAN_SYSTEM_DIR alike, however fast that user points it
// back and forth between two files of the user's own, and neither is read
// or loaded.
TEST(Diagnostics, ALinkInTheMiddleOfAChainIsJudgedWhereItStands) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
  RealRun run;
  const std::string theirs = run.dir().file("theirs"), mine = run.dir().file("mine");
  ASSERT_EQ(mkdir(theirs.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(mine.c_str(), 0700), 0);
  ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
  writeFile(mine + "/calls", "");
  run.options().environment["FAKE_SFMAN_LOG"] = mine + "/calls";
  for (const char* name : {"a", "b"}) {
    const std::string folder = mine + "/" + name;
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    writeFile(folder + "/devices.toml",
              "[[device]]\nname = \"Planted " + std::string(name) + "\"\n");
    ASSERT_EQ(bankvox::testing::runProcess(
                  {"/bin/cp", FAKE_MANAGER_PATH, folder + "/libsfman32.so"}, run.options())
                  .exitStatus,
              0);
  }
  struct Use {
    const char* what;
    std::string pick;  // what the user's own link points at
    std::string reason;
  };
  const Use uses[] = {
      {"devices file", theirs + "/devices.toml", "; it is not read"},
      {"library", theirs + "/libsfman32.so", "; it is not loaded"},
      {"system folder", theirs + "/sys", "; it is not loaded"},
  };
  for (const Use& use : uses) {
    const std::string entry = mine + "/entry";
    unlink(entry.c_str());
    ASSERT_EQ(symlink(use.pick.c_str(), entry.c_str()), 0);
    run.options().environment.erase("SFMAN_SYSTEM_DIR");
    run.options().environment.erase("SFMAN_CONFIG");
    unlink(run.dir().file("config/sfman/devices.toml").c_str());
    if (use.pick.ends_with("devices.toml"))
      run.options().environment["SFMAN_CONFIG"] = entry;
    else if (use.pick.ends_with(".so"))
      run.config("[[device]]\ntype = \"sfman\"\nlibrary = \"" + entry + "\"\n");
    else
      run.options().environment["SFMAN_SYSTEM_DIR"] = entry;
    const std::string leaf =
        use.pick.ends_with("sys") ? "" : use.pick.substr(use.pick.rfind('/') + 1);
    ASSERT_EQ(symlink((mine + "/a" + (leaf.empty() ? "" : "/" + leaf)).c_str(), use.pick.c_str()),
              0);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
      const std::string next = theirs + "/next";
      for (bool toA = true; !stop; toA = !toA) {
        unlink(next.c_str());
        const std::string target = mine + (toA ? "/a" : "/b") + (leaf.empty() ? "" : "/" + leaf);
        if (symlink(target.c_str(), next.c_str()) == 0) rename(next.c_str(), use.pick.c_str());
      }
    });
    int refused = 0;
    for (int i = 0; i < 1000; ++i) {
      const ProcessResult result = runInProcess(run, {"-nt", "-i"});
      const bool named = result.out == kInitFailure &&
                         result.err.find(": folder " + theirs + " belongs to another user" +
                                         use.reason) != std::string::npos;
      EXPECT_TRUE(named) << use.what << ": " << result.out << result.err;
      refused += named;
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(refused, 1000) << use.what;
    EXPECT_EQ(bankvox::testing::readFile(mine + "/calls"), "") << use.what;
  }
}

}  // namespace
}  // namespace sfman
