// Our manager library's virtual device, end to end: the built bankvox
// program, the real library found beside it, real SoundFont
// files and a real store on disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "manager/store/bank_state.h"
#include "manager/store/store_format.h"
#include "manager/store/bank_store.h"
#include "manager/platform/host.h"
#include "testing/bankvox_run.h"
#include "testing/in_process_run.h"
#include "testing/soundfont_builder.h"

namespace sfman {
namespace {

using bankvox::testing::fileExists;
using bankvox::testing::ProcessResult;
using bankvox::testing::readFile;
using bankvox::testing::RealRun;
using bankvox::testing::runInProcess;
using bankvox::testing::SoundFontFixture;
using bankvox::testing::writeFile;
using bankvox::testing::writeSoundFont;

// Fonts installed on the system rather than written by the test, so the test that loads them skips
// itself when either file is absent.
const std::string kTim = "/usr/share/sounds/sf2/TimGM6mb.sf2";
const std::string kFluid = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

// Writes the font into the run's own folder and returns its full path, which the program prints
// back after a load. The command line may name the same file without folder or extension: "piano"
// finds piano.sf2. A default fixture is listed as "Fixture Font".
std::string fixture(RealRun& run, const std::string& name, SoundFontFixture f = {}) {
  const std::string path = run.dir().file(name);
  writeSoundFont(path, f);
  return path;
}

// Decodes the store file directly, so a test can check what reached the disk without going through
// the device. It uses EXPECT_TRUE because ASSERT_TRUE needs a function returning void; after a
// failed decode the caller still gets a state, and its own checks run on that.
BankState storedState(const std::string& path) {
  BankState state;
  std::string why;
  EXPECT_TRUE(decodeState(readFile(path), state, why)) << why;
  return state;
}

// Each call of runInProcess is a separate run of the program, so a bank seen by a later run must
// have come from the store file.
TEST(VirtualDevice, BanksLiveAcrossRuns) {
  RealRun run;
  run.config("[[device]]\nmemory = \"1M\"\n");
  SoundFontFixture f;
  f.name = "Strings";
  // A font's preset banks are offsets from the bank it is loaded into: loaded at 3, this one takes
  // 3 + 0 = 3 and 3 + 2 = 5. Bank 4 stays outside it, and bank 5 is the one the clear below is
  // refused for.
  f.presetBanks = {0, 2};
  // The 16-bit and the 24-bit part both count as sample memory: 200000 + 62144 = 262144 bytes, a
  // quarter of the 1M device. That leaves 0.75 MB less the piano's samples, which the report below
  // shows as 0.7MB.
  f.sampleBytes = 200000;
  f.sample24Bytes = 62144;
  const std::string strings = fixture(run, "strings.sf2", f);
  const std::string piano = fixture(run, "piano.sf2");

  EXPECT_EQ(runInProcess(run, {"-nt", "3", "strings"}).out, "[  3]  " + strings + "\n");
  EXPECT_EQ(runInProcess(run, {"-nt", "0", "piano.sf2"}).out, "[  0]  " + piano + "\n");
  // The listing goes by bank number, not by order of loading: bank 3 was loaded first and still
  // comes second.
  auto result = runInProcess(run, {"-nt", "-L"});
  EXPECT_EQ(result.out, "[  0] Fixture Font (" + piano + ")\n[  3] Strings (" + strings + ")\n");
  EXPECT_EQ(result.err, "");

  // The device's own clear answers 0 and changes nothing for a bank that belongs to a font loaded
  // elsewhere, so this message cannot come from its result code.
  EXPECT_EQ(runInProcess(run, {"-nt", "-c", "5"}).out,
            "Error: Bank number 5 is owned by bank 3 and can not be cleared\n");
  // The loads above have created the open marker, so "free" here depends on those runs having let
  // go of their locks, not on the marker being absent.
  result = runInProcess(run, {"-nt", "-i"});
  EXPECT_EQ(result.out,
            "There is 1 SoundFont device installed on this computer\n"
            "   [0] (free) Virtual SoundFont Device\n"
            "The following information is for device 0\n"
            "   Device name: Virtual SoundFont Device    Device Manager: BANKVOX sfman (2.0.0)\n"
            "   The device uses System Ram to store samples. Available: 0.7MB, Max: 1.0MB\n"
            "   The device has a Software Synth engine\n");

  result = runInProcess(run, {"-nt", "-d", "restore"});
  EXPECT_EQ(result.out, "Created-bat file 'restore.bat'\n");
  EXPECT_NE(readFile(run.dir().file("restore.bat")).find("bankvox -nt   3 \"" + strings + "\"\r\n"),
            std::string::npos);

  // Clearing all with -C spares bank 0, which goes only when it is named, as in the next line. The
  // -l sees the banks as the clear before it left them.
  EXPECT_EQ(runInProcess(run, {"-nt", "-C", "-l"}).out, "[  0] Fixture Font\n");
  EXPECT_EQ(runInProcess(run, {"-nt", "-c", "0", "-l"}).out, "");

  // The store stays on disk after its last font is cleared. Its permission bits, and those of its
  // folder, admit the owner alone.
  struct stat info;
  ASSERT_EQ(stat(run.store().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(run.dir().file("state/sfman").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(VirtualDevice, RefusedLoads) {
  RealRun run;
  run.config("[[device]]\nmemory = 100000\n");
  const std::string ok = fixture(run, "ok.sf2");
  SoundFontFixture big;
  // One byte more than the whole device holds, so the load would fail even with no other font in
  // place.
  big.sampleBytes = 100001;
  fixture(run, "big.sf2", big);
  SoundFontFixture v1;
  v1.versionMajor = 1;
  fixture(run, "v1.sf2", v1);
  SoundFontFixture wide;
  wide.presetBanks = {0, 1};
  fixture(run, "wide.sf2", wide);
  writeFile(run.dir().file("text.sf2"), "just some text, no RIFF at all");
  mkdir(run.dir().file("folder.sf2").c_str(), 0700);
  // The occupant of bank 10 that the "wide" case runs into: at bank 9 that font needs 9 + 0 and 9
  // + 1.
  ASSERT_EQ(runInProcess(run, {"-nt", "10", "ok"}).exitStatus, 0);

  // The arguments after -nt, then the one line expected. The device's load checks the bank number
  // first, then the file, and only inside the store update the conflict with other banks and then
  // the memory, so a case has to pass the earlier checks to reach the later ones.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"128", "ok"}, "Error: Couldn't load bank 128. Bank Index Invalid"},
      {{"1", "missing"}, "Error: Couldn't load bank 1. Pathname Invalid"},
      {{"1", "folder.sf2"}, "Error: Couldn't load bank 1. Pathname Invalid"},
      {{"1", "text"}, "Error: Couldn't load bank 1. Format Invalid"},
      {{"1", "v1"}, "Error: Couldn't load bank 1. Version Invalid"},
      {{"1", "big"}, "Error: Couldn't load bank 1. Sound Memory Insufficient"},
      {{"9", "wide"}, "Error: Couldn't load bank 9. Access Not Permitted"},  // would take 10
  };
  for (const auto& [arguments, line] : cases) {
    std::vector<std::string> all = {"-nt"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const auto result = runInProcess(run, all);
    EXPECT_EQ(result.out, line + "\n") << arguments[1];
    // Status 1 means that the program ran and a request was refused. A device that does not open,
    // or a manager that does not start, gives 3 in the tests below.
    EXPECT_EQ(result.exitStatus, 1);
  }
  // Replacing the font in its own bank is one step, and frees its memory first.
  EXPECT_EQ(runInProcess(run, {"-nt", "10", "wide"}).exitStatus, 0);
  // The font now in bank 10 has presets in 0 and 1, so 10 + 1 = 11 belongs to it and can be
  // neither cleared nor, in the next check, loaded into. Only a load at 10 itself would replace
  // it.
  EXPECT_EQ(runInProcess(run, {"-nt", "-c", "11"}).out,
            "Error: Bank number 11 is owned by bank 10 and can not be cleared\n");
  EXPECT_EQ(runInProcess(run, {"-nt", "11", "ok"}).out,
            "Error: Couldn't load bank 11. Access Not Permitted\n");

  run.options().environment["SFMAN_DEBUG"] = "1";
  const auto result = runInProcess(run, {"-nt", "1", "text"});
  EXPECT_EQ(result.err, "sfman: " + run.dir().file("text.sf2") + ": RIFF: not a RIFF file\n");
  // The one record is the font that replaced "ok" in bank 10; a refused load leaves nothing behind
  // in the store.
  EXPECT_EQ(storedState(run.store()).fonts().size(), 1u);
}

TEST(VirtualDevice, UnreadableStoresAreKeptAndTheDeviceRefusesToOpen) {
  RealRun run;
  const std::string piano = fixture(run, "piano.sf2");
  ASSERT_EQ(runInProcess(run, {"-nt", "1", "piano"}).exitStatus, 0);
  const std::string good = readFile(run.store());
  // The last: what a newer version might keep, nested a million deep.
  const std::string contents[] = {"", good.substr(0, good.size() / 2), "not json at all",
                                  "{\"format\": 99, \"fonts\": []}",
                                  "{\"format\":1,\"x\":" + std::string(1000000, '[') +
                                      std::string(1000000, ']') + ",\"fonts\":[]}"};
  // Asks for a listing and a load in one run. The open fails because the store cannot be read, so
  // neither is attempted and a single error line comes out.
  for (const std::string& content : contents) {
    writeFile(run.store(), content);
    const auto result = runInProcess(run, {"-nt", "-l", "2", "piano"});
    EXPECT_EQ(result.out, "Error trying to open SoundFont device number 0. Device Invalid\n");
    EXPECT_EQ(result.exitStatus, 3);
    // Compared byte for byte: writing a fresh store over an unreadable one would lose banks that
    // might still be recovered from it.
    EXPECT_EQ(readFile(run.store()), content);
  }
  // The store still holds the deeply nested text, the last one the loop wrote. The parser must
  // answer with a reason here; recursion without a limit could exhaust the stack on a million
  // levels.
  run.options().environment["SFMAN_DEBUG"] = "1";
  EXPECT_NE(runInProcess(run, {"-nt", "-l"}).err.find("a value nested more than 256 levels deep"),
            std::string::npos);
  writeFile(run.store(), contents[3]);
  EXPECT_NE(runInProcess(run, {"-nt", "-l"}).err.find("format 99 is not ours"), std::string::npos);
}

TEST(VirtualDevice, AStoreThatCannotBeWrittenKeepsTheEarlierBanks) {
  RealRun run;
  fixture(run, "piano.sf2");
  ASSERT_EQ(runInProcess(run, {"-nt", "1", "piano"}).exitStatus, 0);
  const std::string before = readFile(run.store());
  // A folder where the lock file should be: no one, root included, can
  // lock the store and so write it.
  unlink((run.store() + ".lock").c_str());
  ASSERT_EQ(mkdir((run.store() + ".lock").c_str(), 0700), 0);
  // The listing is printed before the load is tried, although the load stands first on the command
  // line. It also shows that reading the banks works while the lock cannot be taken; only the
  // change fails.
  auto result = runInProcess(run, {"-nt", "2", "piano", "-l"});
  EXPECT_EQ(result.out, "[  1] Fixture Font\nError: Couldn't load bank 2. Access Not Permitted\n");
  EXPECT_EQ(result.exitStatus, 1);
  result = runInProcess(run, {"-nt", "-c", "1"});
  EXPECT_EQ(result.out, "Error: Couldn't clear bank number 1. Access Not Permitted\n");
  EXPECT_EQ(readFile(run.store()), before);
  // With the folder gone the lock file can be created again, and the next load succeeds without
  // any other repair.
  rmdir((run.store() + ".lock").c_str());
  EXPECT_EQ(runInProcess(run, {"-nt", "2", "piano"}).exitStatus, 0);
}

TEST(VirtualDevice, AFileThatChangesAfterItsCheckIsRecordedAsChecked) {
  RealRun run;
  SoundFontFixture f;
  f.name = "First";
  const std::string path = fixture(run, "changing.sf2", f);
  ASSERT_EQ(runInProcess(run, {"-nt", "3", "changing"}).exitStatus, 0);
  // The device keeps what it read: a file replaced or deleted later does not
  // change the banks until it is loaded again.
  f.name = "Second";
  // If a listing read the font again, it would show the new name, and the font would spread to
  // bank 3 + 1 = 4.
  f.presetBanks = {0, 1};
  writeSoundFont(path, f);
  EXPECT_EQ(runInProcess(run, {"-nt", "-l"}).out, "[  3] First\n");
  std::remove(path.c_str());
  EXPECT_EQ(runInProcess(run, {"-nt", "-L"}).out, "[  3] First (" + path + ")\n");
  // Loading again does need the file. The failure comes before the store is touched, so the old
  // record in bank 3 survives, as the last check shows.
  EXPECT_EQ(runInProcess(run, {"-nt", "3", "changing"}).out,
            "Error: Couldn't load bank 3. Pathname Invalid\n");
  EXPECT_EQ(runInProcess(run, {"-nt", "-l"}).out, "[  3] First\n");
}

TEST(VirtualDevice, ConfigurationErrorsFailTheInitialisation) {
  RealRun run;
  run.config("[[device]]\ntype = \"virtual\"\nwheels = 4\n");
  run.options().environment["SFMAN_DEBUG"] = "1";
  const auto result = runInProcess(run, {"-nt", "-l"});
  // The first 78 characters are the 75 of the message, its newline and the first two of the next
  // line; the rest of the output is not checked here.
  EXPECT_EQ(result.out.substr(0, 78),
            "Error initializing the SoundFont Manager : Couldn't Get SFManager Interface\nMa");
  EXPECT_EQ(result.exitStatus, 3);
  EXPECT_NE(result.err.find("devices.toml:3: unknown setting 'wheels'"), std::string::npos)
      << result.err;
  // The reason is there without asking for it, and SFMAN_DEBUG=0 silences it.
  run.options().environment.erase("SFMAN_DEBUG");
  // The devices file that the run's config writes. Both lines on stderr name it, and the second
  // adds the line of the faulty setting, 3.
  const std::string file = run.dir().file("config/sfman/devices.toml");
  EXPECT_EQ(runInProcess(run, {"-nt", "-l"}).err,
            "sfman: devices file " + file + "\nsfman: " + file +
                ":3: unknown setting 'wheels' for a virtual device\n");
  run.options().environment["SFMAN_DEBUG"] = "0";
  const auto silent = runInProcess(run, {"-nt", "-l"});
  EXPECT_EQ(silent.err, "");
  // Silencing the reason must leave the ordinary error on stdout as it was.
  EXPECT_EQ(silent.out, result.out);
}

TEST(VirtualDevice, SfmanConfigNamesTheDevicesFile) {
  RealRun run;
  run.config("[[device]]\nname = \"From The User File\"\n");
  writeFile(run.dir().file("chosen.toml"), "[[device]]\nname = \"Chosen\"\n");
  run.options().environment["SFMAN_CONFIG"] = run.dir().file("chosen.toml");
  EXPECT_NE(runInProcess(run, {"-nt", "-i"}).out.find("   [0] (free) Chosen\n"), std::string::npos);
  // A named file that is missing is an error, not a fallback.
  run.options().environment["SFMAN_CONFIG"] = run.dir().file("missing.toml");
  EXPECT_EQ(runInProcess(run, {"-nt", "-l"}).exitStatus, 3);
  // Without the variable the user's own devices file counts again; its name had been set aside,
  // not overwritten.
  run.options().environment.erase("SFMAN_CONFIG");
  EXPECT_NE(runInProcess(run, {"-nt", "-i"}).out.find("   [0] (free) From The User File\n"),
            std::string::npos);
}

TEST(VirtualDevice, SeveralDevicesKeepSeparateStores) {
  RealRun run;
  // Neither entry sets a store, so each device gets a default file named after its index. A shared
  // file would make the font loaded into device 1 appear on device 0 too.
  run.config("[[device]]\n[[device]]\nname = \"Second\"\n");
  const std::string piano = fixture(run, "piano.sf2");
  EXPECT_EQ(runInProcess(run, {"-nt", "-n", "1", "4", "piano"}).exitStatus, 0);
  // Without -n the program uses device 0, whose store is still empty.
  EXPECT_EQ(runInProcess(run, {"-nt", "-l"}).out, "");
  EXPECT_EQ(runInProcess(run, {"-nt", "-n", "1", "-l"}).out, "[  4] Fixture Font\n");
  const auto report = runInProcess(run, {"-nt", "-n", "1", "-i"}).out;
  EXPECT_NE(report.find("   [0] (free) Virtual SoundFont Device\n   [1] (free) Second\n"),
            std::string::npos)
      << report;
  EXPECT_TRUE(fileExists(run.store(1)));
}

// A report on more devices than a process may hold descriptors lists every
// one: a device holds none once others have been used after it.
TEST(VirtualDevice, AReportOnThousandsOfDevicesHoldsAFewDescriptors) {
  RealRun run;
  std::string devices;
  for (int i = 0; i < 300; ++i) devices += "[[device]]\n";
  run.config(devices);
  const std::string piano = fixture(run, "piano.sf2");
  // Gives the last device a store and an open marker. Devices that were never changed have no
  // marker, and opening them creates none.
  ASSERT_EQ(run.run({"-nt", "-n", "299", "4", "piano"}).exitStatus, 0);
  // Far below the 300 devices, so keeping even one descriptor per device would run out long before
  // device 299 is reached.
  run.options().openFileLimit = 64;
  const ProcessResult report = run.run({"-nt", "-n", "299", "-i", "-l"});
  EXPECT_EQ(report.exitStatus, 0) << report.err;
  EXPECT_NE(report.out.find("There are 300 SoundFont devices installed on this computer\n"),
            std::string::npos);
  EXPECT_NE(
      report.out.find("   [299] (free) Virtual SoundFont Device\nThe following information is "
                      "for device 299\n"),
      std::string::npos)
      << report.out.substr(report.out.size() > 600 ? report.out.size() - 600 : 0);
  EXPECT_EQ(report.out.find("Error"), std::string::npos);
  // A search backwards from position 0 can match only at the start, so this checks that the output
  // begins with the listing, ahead of the report.
  EXPECT_EQ(report.out.rfind("[  4] Fixture Font\n", 0), 0u);
}

TEST(VirtualDevice, BusyWhileAnotherProcessHasItOpen) {
  RealRun run;
  fixture(run, "piano.sf2");
  ASSERT_EQ(runInProcess(run, {"-nt", "1", "piano"}).exitStatus, 0);
  // The marker file outlives the run that made it. What counts is the lock: the probe gets it
  // exclusively at once, so the device is free.
  EXPECT_NE(runInProcess(run, {"-nt", "-i"}).out.find("   [0] (free) Virtual"), std::string::npos);
  {
    // This process holds the device open the way a running bankvox does.
    BankStore store(run.store());
    // A shared lock, as an open device holds. It defeats the exclusive probe in queryFree, which
    // gives "busy", but goes together with the shared lock that open takes, so the same run can
    // still list the banks.
    const auto held = store.lockOpenMarker(sfman::LockMode::Shared, sfman::LockFile::Create,
                                           std::chrono::steady_clock::now(), nullptr);
    ASSERT_TRUE(held);
    const auto result = runInProcess(run, {"-nt", "-i", "-l"});
    EXPECT_NE(result.out.find("   [0] (busy) Virtual SoundFont Device\n"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("[  1] Fixture Font\n"), std::string::npos);  // still usable
  }
  EXPECT_NE(runInProcess(run, {"-nt", "-i"}).out.find("   [0] (free) Virtual"), std::string::npos);
}

TEST(VirtualDevice, NamesAreShownAsTextAndNeverAsControlBytes) {
  RealRun run;
  SoundFontFixture f;
  // Each pair holds the raw bytes stored as the font's name and the UTF-8 text the listing must
  // show. Bytes that cannot be shown become one question mark each.
  const std::pair<std::string, std::string> names[] = {
      {"Fl\xfcgel", "Fl\xc3\xbcgel"},       // Windows-1252 to UTF-8
      {"\x80 5 \x81", "\xe2\x82\xac 5 ?"},  // the euro sign; an unassigned byte
      {"\x1b[31mRed\x7f", "?[31mRed?"},     // no escape sequence reaches the terminal
  };
  // Serves the file name, the bank to load and the expected line, and is raised only in the last
  // of these. The two spaces in that line fit one-digit banks, since the number is padded to three
  // places.
  int bank = 1;
  std::string expected;
  for (const auto& [inam, shown] : names) {
    f.name = inam;
    const std::string path = fixture(run, "font" + std::to_string(bank) + ".sf2", f);
    ASSERT_EQ(runInProcess(run, {"-nt", std::to_string(bank), path}).exitStatus, 0);
    expected += "[  " + std::to_string(bank++) + "] " + shown + "\n";
  }
  // A font without a name is listed under its file name.
  f.withName = false;
  ASSERT_EQ(runInProcess(run, {"-nt", "9", fixture(run, "nameless.sf2", f)}).exitStatus, 0);
  expected += "[  9] nameless.sf2\n";
  EXPECT_EQ(runInProcess(run, {"-nt", "-l"}).out, expected);

  // Paths too, in the load's line and the listing: a Latin-1 byte that
  // starts a control sequence on an 8-bit terminal, and a right-to-left
  // override. The store and the batch file keep the exact bytes.
  const std::string odd = run.dir().file("a\x9b"
                                         "2J\xe2\x80\xae"
                                         "evil.sf2");
  // One question mark stands for one character, not one byte: the three bytes of the override
  // shrink to a single mark. The literal above is split because a hex escape would otherwise
  // swallow the "2" and the "e" that follow.
  const std::string shown = run.dir().file("a?2J?evil.sf2");
  writeSoundFont(odd, f);
  EXPECT_EQ(runInProcess(run, {"-nt", "20", odd}).out, "[ 20]  " + shown + "\n");
  EXPECT_NE(runInProcess(run, {"-nt", "-L"}).out.find("[ 20] a?2J?evil.sf2 (" + shown + ")\n"),
            std::string::npos);
  ASSERT_EQ(runInProcess(run, {"-nt", "-d", "rack"}).exitStatus, 0);
  // The script has to find the file again, so it needs the true bytes; the cleaned path names a
  // file that does not exist.
  EXPECT_NE(readFile(run.dir().file("rack.sh")).find(odd), std::string::npos);
  // DEL is a control character like those below 0x20: no store takes it.
  const std::string del = run.dir().file("del\x7f.sf2");
  writeSoundFont(del, f);
  const ProcessResult refused = runInProcess(run, {"-nt", "21", del});
  EXPECT_EQ(refused.out, "Error: Couldn't load bank 21. Pathname Invalid\n");
  EXPECT_NE(refused.err.find(": a control character in the path"), std::string::npos)
      << refused.err;
  // The store must still open after the refusal: a path it cannot read back would have shut the
  // device for later runs.
  EXPECT_EQ(runInProcess(run, {"-nt", "-l"}).exitStatus, 0);
}

TEST(VirtualDevice, CompressedSamplesTakeTheirDecodedSize) {
  RealRun run;
  run.config("[[device]]\nmemory = \"1M\"\n");
  SoundFontFixture sf3;
  sf3.versionMajor = 3;
  sf3.sampleBytes = 0;
  // The numbers are sample points of two bytes each: 100000 + 162144 = 262144, times 2.
  sf3.oggSamples = {100000, 162144};  // 524,288 bytes decoded: half the device
  ASSERT_EQ(runInProcess(run, {"-nt", "1", fixture(run, "small.sf3", sf3)}).exitStatus, 0);
  EXPECT_NE(runInProcess(run, {"-nt", "-i"}).out.find("Available: 0.5MB, Max: 1.0MB"),
            std::string::npos);
  // Decodes to 300000 * 2 = 600000 bytes, more than the 524288 still free, so the load must fail
  // whatever the size of the compressed file.
  sf3.oggSamples = {300000};
  EXPECT_EQ(runInProcess(run, {"-nt", "2", fixture(run, "big.sf3", sf3)}).out,
            "Error: Couldn't load bank 2. Sound Memory Insufficient\n");
}

TEST(VirtualDevice, DebiansCompressedSoundFonts) {
  const std::string mono = "/usr/share/sounds/sf3/FluidR3Mono_GM.sf3";
  const std::string lite = "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3";
  const std::string full = "/usr/share/sounds/sf3/MuseScore_General_Full.sf3";
  if (!fileExists(mono) || !fileExists(lite) || !fileExists(full))
    GTEST_SKIP() << "Debian's SF3 SoundFonts are not installed";
  RealRun run;
  // Two devices, because the third font goes into the second one, where its size can be read from
  // the report on its own.
  run.config("[[device]]\nmemory = \"1G\"\n[[device]]\nmemory = \"1G\"\n");
  EXPECT_EQ(runInProcess(run, {"-nt", "1", lite}).out, "[  1]  " + lite + "\n");
  EXPECT_EQ(runInProcess(run, {"-nt", "60", mono}).out, "[ 60]  " + mono + "\n");
  EXPECT_EQ(runInProcess(run, {"-nt", "-l"}).out,
            "[  1] MuseScore_General_Lite.sf3 (MuseScore_General v0.2.1)\n"
            "[ 60] FluidR3Mono_GM.sf3\n");
  for (const int bank : {52, 61, 68, 76})  // 1 + 51; 60 + 1, 8, 16
    EXPECT_NE(runInProcess(run, {"-nt", "-c", std::to_string(bank)}).out.find("is owned by bank"),
              std::string::npos)
        << bank;
  // Decoded sizes: 215,530,528 and 124,217,754 bytes of the 1G.
  EXPECT_NE(runInProcess(run, {"-nt", "-i"}).out.find("Available: 700.0MB, Max: 1024.0MB"),
            std::string::npos)
      << runInProcess(run, {"-nt", "-i"}).out;
  // The lossless .sf2 of the same samples takes 489,240,364 bytes; the .sf3
  // takes what its samples decode to.
  EXPECT_EQ(runInProcess(run, {"-nt", "-n", "1", "3", full}).exitStatus, 0);
  // The size of the lossless font, 489,240,364 bytes or 466.6 MB, would leave 557.4MB; the
  // expected 557.6MB therefore tells the decoded size apart from it.
  EXPECT_NE(
      runInProcess(run, {"-nt", "-n", "1", "-i"}).out.find("Available: 557.6MB, Max: 1024.0MB"),
      std::string::npos)
      << runInProcess(run, {"-nt", "-n", "1", "-i"}).out;
}

TEST(VirtualDevice, DebiansSoundFonts) {
  if (!fileExists(kTim) || !fileExists(kFluid))
    GTEST_SKIP() << "Debian's SoundFonts are not installed";
  RealRun run;
  EXPECT_EQ(runInProcess(run, {"-nt", "1", kFluid}).out, "[  1]  " + kFluid + "\n");
  EXPECT_EQ(runInProcess(run, {"-nt", "20", kTim}).exitStatus, 0);
  EXPECT_EQ(runInProcess(run, {"-nt", "-L"}).out,
            "[  1] Fluid R3 GM (" + kFluid + ")\n[ 20] TimGM6mb1.sf2 (" + kTim + ")\n");
  // The font sits at bank 1, so these are its preset banks 8, 9 and 16 moved up by one.
  for (const int bank : {9, 10, 17})
    EXPECT_EQ(runInProcess(run, {"-nt", "-c", std::to_string(bank)}).out,
              "Error: Bank number " + std::to_string(bank) +
                  " is owned by bank 1 and can not be cleared\n");
  // Lies between banks of the font at 1 but holds none of its presets: a font owns just the banks
  // it has presets in, not the range they span.
  EXPECT_EQ(runInProcess(run, {"-nt", "-c", "8"}).out,
            "Error: Bank number 8 is not in use and can not be cleared\n");
  const auto report = runInProcess(run, {"-nt", "-i"}).out;
  // No memory is configured, so the default of 512 MB applies, and the two fonts together take
  // 146.8 MB of it.
  EXPECT_NE(report.find("Available: 365.2MB, Max: 512.0MB"), std::string::npos) << report;
}

TEST(VirtualDevice, ConcurrentLoadsAllLand) {
  RealRun run;
  run.config("[[device]]\ntimeout = 600\n");  // what lands counts here, not the deadline
  fixture(run, "piano.sf2");
  std::vector<int> pids;
  // All 32 processes are started before any is waited for, so their changes to the one store
  // compete. Each must read the state, add its font and write it back as one step; otherwise a
  // late writer would drop banks that others had just added.
  for (int bank = 1; bank <= 32; ++bank)
    pids.push_back(bankvox::testing::spawnProcess(run.argv({"-nt", std::to_string(bank), "piano"}),
                                                  run.options()));
  for (const int pid : pids) EXPECT_EQ(bankvox::testing::waitProcess(pid), 0);
  const BankState state = storedState(run.store());
  EXPECT_EQ(state.fonts().size(), 32u);
  for (uint16_t bank = 1; bank <= 32; ++bank) EXPECT_EQ(state.owner(bank), bank);
}

TEST(VirtualDevice, ConcurrentMixedRunsLoseAndDuplicateNothing) {
  RealRun run;
  run.config("[[device]]\ntimeout = 600\n");  // what lands counts here, not the deadline
  fixture(run, "piano.sf2");
  // These loads run one after another, so that banks 64 to 95 are surely in place before the
  // clears begin.
  for (int bank = 64; bank < 96; ++bank)
    ASSERT_EQ(run.run({"-nt", std::to_string(bank), "piano"}).exitStatus, 0);
  // 64 runs at once: loads into 0..31, clears of 64..79, listings.
  std::vector<int> pids;
  // Even i loads bank i / 2, so 0 to 31. For i = 1, 5, ... 61 the bank cleared is 64 + i / 4, so
  // 64 to 79. The remaining i = 3, 7, ... 63 only list.
  for (int i = 0; i < 64; ++i) {
    std::vector<std::string> arguments = {"-nt"};
    if (i % 2 == 0)
      arguments.insert(arguments.end(), {std::to_string(i / 2), "piano"});
    else if (i % 4 == 1)
      arguments.insert(arguments.end(), {"-c", std::to_string(64 + i / 4)});
    else
      arguments.push_back("-L");
    pids.push_back(bankvox::testing::spawnProcess(run.argv(arguments), run.options()));
  }
  for (const int pid : pids) EXPECT_EQ(bankvox::testing::waitProcess(pid), 0);
  const BankState state = storedState(run.store());
  std::vector<uint16_t> held;
  for (const FontRecord& font : state.fonts()) held.push_back(font.bank);
  std::vector<uint16_t> expected;
  for (uint16_t bank = 0; bank < 32; ++bank) expected.push_back(bank);
  for (uint16_t bank = 80; bank < 96; ++bank) expected.push_back(bank);
  // Compares order as well as content, so a lost, doubled or misplaced font fails. Banks 80 to 95
  // were touched by no run and must still be there.
  EXPECT_EQ(held, expected);
}

TEST(VirtualDevice, AKilledProgramLeavesAConsistentStore) {
  RealRun run;
  fixture(run, "piano.sf2");
  // The fixed seed repeats the same delays each time; where in the program a kill lands still
  // depends on the machine.
  std::mt19937 random(12345);
  for (int round = 0; round < 50; ++round) {
    const int bank = 1 + round % 100;
    const int pid = bankvox::testing::spawnProcess(run.argv({"-nt", std::to_string(bank), "piano"}),
                                                   run.options());
    // Waits 0 to 3999 microseconds, to spread the kills over the start of the program, its work on
    // the store and its end.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
    kill(pid, SIGKILL);
    // Waits until the killed process is really gone, so that it cannot change the store while the
    // test reads it.
    bankvox::testing::waitProcess(pid);
    // A kill before the first write leaves no store at all, which is a valid outcome.
    if (!fileExists(run.store())) continue;
    BankState state;
    std::string why;
    // The store must decode after each kill: whether the load landed is left open, but a
    // half-written file is not allowed.
    ASSERT_TRUE(decodeState(readFile(run.store()), state, why)) << "round " << round << ": " << why;
    for (const FontRecord& font : state.fonts()) EXPECT_EQ(state.owner(font.bank), font.bank);
  }
  // The device still works after all that.
  EXPECT_EQ(run.run({"-nt", "120", "piano"}).exitStatus, 0);
}

}  // namespace
}  // namespace sfman
