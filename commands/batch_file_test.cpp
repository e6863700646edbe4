// Batch files end to end, compared byte for byte with only the time stamp
// masked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <regex>
#include <thread>

#include "testing/bankvox_run.h"
#include "testing/in_process_run.h"

namespace bankvox {
namespace {

using testing::FakeRun;
using testing::fileExists;
using testing::InProcessRun;
using testing::ProcessResult;
using testing::readFile;
using testing::writeFile;

// Runs the program in a scratch folder against a scenario text that describes the banks, then
// checks the console output, the exit status and the files on disk. The reference text comes from
// expected() and the real file from masked(), which replaces the time stamp so that the two
// compare as plain strings. A scenario has to be written before the run that reads it, and a later
// one replaces it for the next run. Tests that set a file size limit or environment variables, or
// start two processes at once, use FakeRun; the others use InProcessRun. Tests that plant another
// user's files need root and are skipped without it.
const std::string kBlank = "ECHO \xFF\r\n";

// The device option lands between "-nt " and "-C", so it has to bring its own trailing blank: "-n
// 1 " gives "bankvox -nt -n 1 -C", and the empty default gives "bankvox -nt -C". The tail follows
// the blank line that closes the load lines.
std::string expected(const std::string& loadLines, const std::string& tail = "",
                     const std::string& deviceOption = "") {
  return "@ECHO OFF\r\n"
         "REM This bat file was created at <stamp> by BANKVOX v2.0beta\r\n"
         "REM      by the BANKVOX authors\r\n"
         "REM                 https://bankvox.org/\r\n"
         "\r\n"
         "bankvox -t\r\n"
         "\r\n"
         "ECHO Clearing all User Banks\r\n"
         "bankvox -nt " +
         deviceOption +
         "-C\r\n"
         "\r\n" +
         kBlank + "ECHO Loading SoundFonts\r\n" + loadLines + kBlank + tail;
}

// The written file with its time stamp, checked for its shape, masked.
std::string masked(const std::string& path) {
  std::string content = readFile(path);
  // Group 1 spans the stamp alone, so its position is where the replacement starts.
  static const std::regex stamp(
      "created at ((Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|"
      "Dec) [0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}) by");
  std::smatch match;
  // A stamp of the wrong shape stays unmasked, so the comparison with expected() fails and prints
  // the real text.
  if (!std::regex_search(content, match, stamp)) return content;
  // 24 is the length of a stamp such as "Tue Dec 07 09:05:00 1999".
  return content.replace(static_cast<size_t>(match.position(1)), 24, "<stamp>");
}

// Temporary files that a run left behind.
std::string leftovers(testing::TempDir& dir) {
  std::string found;
  // Looks at the top folder only, not below it. The mark also matches a journal such as
  // "pair.bat.bankvox-pair", so an empty result rules out both kinds of remains there.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    if (entry.path().filename().string().find(".bankvox-") != std::string::npos)
      found += entry.path().filename().string() + " ";
  return found;
}

// Bank 0 and the owned bank 6 get no load line, so three lines are expected from this scenario.
// The names bring a blank, an upper-case extension and a second folder.
const std::string kBanks =
    "bank 0\nbank 5\nfile 5 /sf/My Piano.sf2\nowned 6 5\nbank 7\nfile 7 /sf/strings.sf2\n"
    "bank 127\nfile 127 /other/dir/drums.SF2\n";
// Bank numbers are right-aligned in three columns after one blank: 5 has three blanks before it,
// 127 has one.
const std::string kFullLines = "bankvox -nt   5 \"/sf/My Piano.sf2\"\r\n"
                               "bankvox -nt   7 \"/sf/strings.sf2\"\r\n"
                               "bankvox -nt 127 \"/other/dir/drums.SF2\"\r\n";
const std::string kBareLines = "bankvox -nt   5 \"My Piano.sf2\"\r\n"
                               "bankvox -nt   7 \"strings.sf2\"\r\n"
                               "bankvox -nt 127 \"drums.SF2\"\r\n";

TEST(BatchFile, NamesTheFileByItsBaseNameWithBat) {
  InProcessRun run;
  run.scenario(kBanks);
  for (const char* name : {"setup", "setup.txt", "setup.bat"}) {
    // Each name has to create the file by itself; without the removal, a file from the round
    // before could satisfy the check.
    std::remove(run.dir().file("setup.bat").c_str());
    const auto result = run.run({"-nt", "-d", name});
    EXPECT_EQ(result.out, "Created-bat file 'setup.bat'\n") << name;
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(masked(run.dir().file("setup.bat")), expected(kFullLines)) << name;
  }
  // The dot belongs to the folder here: "my.dir/load" has no extension to replace, so the result
  // is "my.dir/load.bat" and not "my.bat".
  ASSERT_EQ(mkdir(run.dir().file("my.dir").c_str(), 0700), 0);
  EXPECT_EQ(run.run({"-nt", "-d", "my.dir/load"}).out, "Created-bat file 'my.dir/load.bat'\n");
  EXPECT_TRUE(fileExists(run.dir().file("my.dir/load.bat")));
  // A Windows path is kept as it is; on POSIX it names a file in the folder.
  EXPECT_EQ(run.run({"-nt", "-d", "c:\\sf\\setup"}).out, "Created-bat file 'c:\\sf\\setup.bat'\n");
  EXPECT_TRUE(fileExists(run.dir().file("c:\\sf\\setup.bat")));
}

TEST(BatchFile, OptionPrecedenceAndBareNames) {
  InProcessRun run;
  run.scenario(kBanks);
  // Of two names the last one counts, and the first leaves no file.
  EXPECT_EQ(run.run({"-nt", "-d", "a", "-d", "b"}).out, "Created-bat file 'b.bat'\n");
  EXPECT_FALSE(fileExists(run.dir().file("a.bat")));

  // The options combine: -dist switches to bare names, and the later -d changes the file name
  // without switching back.
  EXPECT_EQ(run.run({"-nt", "-dist", "d2", "-d", "d1"}).out, "Created-bat file 'd1.bat'\n");
  EXPECT_EQ(masked(run.dir().file("d1.bat")), expected(kBareLines));

  // The MIDI name follows the final file name as well: the later -d turns m2 into m1, so the
  // player lines say m1.mid, while the bare names and the player lines requested by -distm stay.
  EXPECT_EQ(run.run({"-nt", "-distm", "m2", "-d", "m1"}).out, "Created-bat file 'm1.bat'\n");
  EXPECT_EQ(masked(run.dir().file("m1.bat")),
            expected(kBareLines, "ECHO Starting MediaPlayer for playing MIDI file m1.mid\r\n"
                                 "start mplayer.exe m1.mid\r\n" +
                                     kBlank));
  EXPECT_FALSE(fileExists(run.dir().file("m2.bat")));
}

TEST(BatchFile, MediaPlayerLinesWithAPathAndVerboseConsole) {
  InProcessRun run;
  run.scenario(kBanks);
  ASSERT_EQ(mkdir(run.dir().file("music").c_str(), 0700), 0);
  // The argument's own extension gives way to .bat and .sh, while the player lines keep
  // music/song.mid with its folder. Verbose mode lists the bare names that go into the file and
  // also reports the shell script, which a quiet run does not mention.
  const auto result = run.run({"-nt", "-v", "-distm", "music/song.mid"});
  EXPECT_EQ(
      result.out,
      "Verbose mode on\nSoundFont Manager Initialized OK\nBat file creation\n"
      "Creating BANKVOX compatible .bat file (music/song.bat) with the folowing soundfonts :\n"
      "5  My Piano.sf2\n7  strings.sf2\n127  drums.SF2\n"
      "Created-bat file 'music/song.bat'\nCreated shell script 'music/song.sh'\n"
      "Device closed\n");
  EXPECT_EQ(
      masked(run.dir().file("music/song.bat")),
      expected(kBareLines, "ECHO Starting MediaPlayer for playing MIDI file music/song.mid\r\n"
                           "start mplayer.exe music/song.mid\r\n" +
                               kBlank));
}

TEST(BatchFile, NoUserBankGivesACompleteFile) {
  InProcessRun run;
  // With bank 0 alone there is nothing to load, yet the header, the clearing step and both blank
  // lines are still written. Such a file restores the state it was made from: no user banks.
  run.scenario("bank 0\n");
  EXPECT_EQ(run.run({"-nt", "-d", "empty"}).out, "Created-bat file 'empty.bat'\n");
  EXPECT_EQ(masked(run.dir().file("empty.bat")), expected(""));
}

TEST(BatchFile, PercentAndSpecialCharactersCannotRunAnything) {
  InProcessRun run;
  // The name holds a percent sign, which quotes do not protect, and an ampersand, which they do.
  // So the load line doubles the first and leaves the second as it is.
  run.scenario("bank 1\nfile 1 /sf/100% & more.sf2\n");
  ASSERT_EQ(mkdir(run.dir().file("a b&c").c_str(), 0700), 0);
  EXPECT_EQ(run.run({"-nt", "-distm", "a b&c/x%y"}).exitStatus, 0);
  // The MIDI path "a b&c/x%y.mid" is written in two ways. ECHO takes no quotes, so the ampersand
  // gets a caret; the argument of start is quoted, so it needs none. The percent sign is doubled
  // in both.
  EXPECT_EQ(masked(run.dir().file("a b&c/x%y.bat")),
            expected("bankvox -nt   1 \"100%% & more.sf2\"\r\n",
                     "ECHO Starting MediaPlayer for playing MIDI file a b^&c/x%%y.mid\r\n"
                     "start mplayer.exe \"a b&c/x%%y.mid\"\r\n" +
                         kBlank));
}

TEST(BatchFile, AnUnquotableBankNameFailsAndKeepsTheEarlierFile) {
  InProcessRun run;
  // Bank 1 has a name that can be written, so the failure comes at the second bank, when part of
  // the text already exists.
  run.scenario("bank 1\nbank 2\nfile 2 /sf/evil\" & del x.sf2\n");
  writeFile(run.dir().file("keep.bat"), "old content");
  const auto result = run.run({"-nt", "-d", "keep"});
  EXPECT_EQ(result.out, "Error creating .bat file. Pathname Invalid\n");
  EXPECT_EQ(result.exitStatus, 1);
  // The old content must survive byte for byte: a failure while the text is being made may neither
  // empty nor shorten the earlier file.
  EXPECT_EQ(readFile(run.dir().file("keep.bat")), "old content");
  EXPECT_EQ(leftovers(run.dir()), "");
}

TEST(BatchFile, AFailingQueryMidwayKeepsTheEarlierFileAndTheRunGoesOn) {
  InProcessRun run;
  // The name query for bank 2 is set to fail between two banks that answer, so the listing stops
  // after bank 1 and bank 3 does not appear.
  run.scenario("bank 1\nbank 2\nfile-result 2 105\nbank 3\n");
  writeFile(run.dir().file("keep.bat"), "old content");
  // The pair "4", "new" asks for a load after the batch file. The expected output shows that load
  // still happening after the error, with "new" completed to a full path ending in .sf2.
  const auto result = run.run({"-nt", "-v", "-d", "keep", "4", "new"});
  EXPECT_EQ(result.out,
            "Verbose mode on\nSoundFont Manager Initialized OK\nBat file creation\n"
            "Creating BANKVOX compatible .bat file (keep.bat) with the folowing soundfonts :\n"
            "1  /sf/bank1.sf2\nError creating .bat file. Synth Invalid\nLoading SoundFont\n"
            "[  4]  " +
                run.dir().file("new.sf2") + "\nDevice closed\n");
  EXPECT_EQ(readFile(run.dir().file("keep.bat")), "old content");
  EXPECT_EQ(leftovers(run.dir()), "");
  // Without an earlier file nothing incomplete is left either.
  run.run({"-nt", "-d", "fresh"});
  EXPECT_FALSE(fileExists(run.dir().file("fresh.bat")));
}

TEST(BatchFile, RefusedNamesAndFolders) {
  InProcessRun run;
  run.scenario(kBanks);
  // A missing folder is reported and not created.
  auto result = run.run({"-nt", "-d", "no/such/folder/x"});
  EXPECT_EQ(result.out, "Error: Couldn't open file 'no/such/folder/x.bat' for writing\n");
  EXPECT_EQ(result.exitStatus, 1);

  // With the slash and ".bat" the path has 200 + 1 + 60 + 4 = 265 characters. The message has to
  // repeat it whole, not cut to some buffer's length.
  const std::string longName = std::string(200, 'd') + "/" + std::string(60, 'n');
  result = run.run({"-nt", "-d", longName});
  EXPECT_EQ(result.out, "Error: Couldn't open file '" + longName + ".bat' for writing\n");

  // POSIX would accept a double quote in a file name, so this refusal comes from the program, and
  // the check below makes sure that no file appeared.
  result = run.run({"-nt", "-d", "quote\"name"});
  EXPECT_EQ(result.out, "Error: Couldn't open file 'quote\"name.bat' for writing\n");
  EXPECT_FALSE(fileExists(run.dir().file("quote\"name.bat")));

  if (geteuid() != 0) {  // root writes anywhere
    // Mode 0500 lets the folder be entered and listed, but nothing can be created in it.
    ASSERT_EQ(mkdir(run.dir().file("locked").c_str(), 0500), 0);
    result = run.run({"-nt", "-d", "locked/x"});
    EXPECT_EQ(result.out, "Error: Couldn't open file 'locked/x.bat' for writing\n");
  }
}

TEST(BatchFile, AFailedWriteIsReportedAndLeavesNothingBehind) {
  FakeRun run;
  run.scenario(kBanks);
  // Room for the manager's call log, not for the batch file.
  run.options().fileSizeLimit = 200;
  const auto result = run.run({"-nt", "-d", "full"});
  // The wording differs from the refusals above: here the file could be opened and the failure
  // came while writing. The temporary file must go as well, which leftovers() checks.
  EXPECT_EQ(result.out, "Error: Couldn't write file 'full.bat'\n");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_FALSE(fileExists(run.dir().file("full.bat")));
  EXPECT_EQ(leftovers(run.dir()), "");
}

TEST(BatchFile, AFileFromAnotherDeviceRestoresThatDevice) {
  InProcessRun run;
  run.scenario("count 2\ndevice 1\n" + kBanks);
  // The option has to be in the clearing line and in each load line. Were it missing from one,
  // that step would act on device 0 when the file is run.
  EXPECT_EQ(run.run({"-nt", "-n", "1", "-d", "rackb"}).exitStatus, 0);
  EXPECT_EQ(masked(run.dir().file("rackb.bat")),
            expected("bankvox -nt -n 1   5 \"/sf/My Piano.sf2\"\r\n"
                     "bankvox -nt -n 1   7 \"/sf/strings.sf2\"\r\n"
                     "bankvox -nt -n 1 127 \"/other/dir/drums.SF2\"\r\n",
                     "", "-n 1 "));
  // Device 0 is the default, so naming it with -n 0 gives the same text as leaving the option out.
  run.scenario("count 2\n" + kBanks);
  EXPECT_EQ(run.run({"-nt", "-n", "0", "-d", "racka"}).exitStatus, 0);
  EXPECT_EQ(masked(run.dir().file("racka.bat")), expected(kFullLines));
}

TEST(BatchFile, ABareNameThatLooksLikeAnOptionStaysAFileName) {
  InProcessRun run;
  // Cutting "/sf/-x.sf2" to its bare name puts the dash in front, where a restoring run would take
  // it for an option. A dash further in, as in a-b.sf2, needs no prefix.
  run.scenario("bank 2\nfile 2 /sf/-x.sf2\nbank 3\nfile 3 /sf/a-b.sf2\n");
  EXPECT_EQ(run.run({"-nt", "-v", "-dist", "hand"}).out.find("2  .\\-x.sf2\n") != std::string::npos,
            true);
  EXPECT_EQ(masked(run.dir().file("hand.bat")),
            expected("bankvox -nt   2 \".\\-x.sf2\"\r\nbankvox -nt   3 \"a-b.sf2\"\r\n"));
  const std::string script = readFile(run.dir().file("hand.sh"));
  // The script prefixes the same name with "./", because a backslash does not separate folders in
  // a POSIX shell.
  EXPECT_NE(script.find("bankvox -nt   2 './-x.sf2' || failed=\"$failed 2\"\n"
                        "bankvox -nt   3 'a-b.sf2' || failed=\"$failed 3\"\n"),
            std::string::npos)
      << script;
}

TEST(BatchFile, AShellScriptBesideTheBatchFileDoesTheSameSteps) {
  InProcessRun run;
  // The first name holds an apostrophe, a variable and a command substitution, all of which the
  // shell would act on if the quoting let them through.
  run.scenario(
      "count 3\ndevice 2\nbank 4\nfile 4 /sf/it's $HOME `x` n.sf2\nbank 9\nfile 9 /sf/b.sf2\n");
  EXPECT_EQ(run.run({"-nt", "-n", "2", "-distm", "song"}).out, "Created-bat file 'song.bat'\n");
  const std::string script = readFile(run.dir().file("song.sh"));
  std::string stamped = script;
  const size_t at = stamped.find(" created at ");
  // Without this stop, a missing mark would make the sum below wrap round and overwrite text near
  // the start.
  ASSERT_NE(at, std::string::npos);
  // " created at " has 12 characters, so the stamp begins 12 after the match and runs for 24.
  stamped.replace(at + 12, 24, "<stamp>");
  // The apostrophe closes the quoted string, stands escaped and opens a new one: 'it'\''s. A
  // failed load does not end the script: its bank number is added to "failed", the later banks are
  // still tried, and the script exits with 1 at the end.
  EXPECT_EQ(stamped, "#!/bin/sh\n"
                     "# This shell script was created at <stamp> by BANKVOX v2.0beta\n"
                     "#      by the BANKVOX authors\n"
                     "#                 https://bankvox.org/\n"
                     "\n"
                     "bankvox -t\n"
                     "\n"
                     "echo 'Clearing all User Banks'\n"
                     "bankvox -nt -n 2 -C\n"
                     "\n"
                     "echo\n"
                     "echo 'Loading SoundFonts'\n"
                     "failed=\n"
                     "bankvox -nt -n 2   4 'it'\\''s $HOME `x` n.sf2' || failed=\"$failed 4\"\n"
                     "bankvox -nt -n 2   9 'b.sf2' || failed=\"$failed 9\"\n"
                     "echo\n"
                     "printf '%s\\n' 'Starting MediaPlayer for playing MIDI file song.mid'\n"
                     "${MIDI_PLAYER:-xdg-open} 'song.mid'\n"
                     "echo\n"
                     "if [ -n \"$failed\" ]; then\n"
                     "  echo \"Banks that could not be loaded:$failed\" >&2\n"
                     "  exit 1\n"
                     "fi\n");
  struct stat info;
  ASSERT_EQ(stat(run.dir().file("song.sh").c_str(), &info), 0);
  // The mask can be read only by setting it, so it is set to 0 and put back at once.
  const mode_t mask = umask(0);
  umask(mask);
  // The script must be executable within the user's mask: a mask of 022 gives 0755, one of 077
  // gives 0700.
  EXPECT_EQ(info.st_mode & 0777, 0755 & ~mask);
}

// On POSIX a bare name is what follows the last '/': a backslash is part
// of the name there (the batch file keeps the Windows split).
TEST(BatchFile, AScriptsBareNameSplitsAtSlashesOnly) {
  InProcessRun run;
  run.scenario("bank 2\nfile 2 /sf/back\\slash.sf2\n");
  ASSERT_EQ(run.run({"-nt", "-dist", "bare"}).exitStatus, 0);
  // The file is named back\slash.sf2. The script keeps that name whole, while the batch file
  // splits at the backslash and writes slash.sf2, so one bank has two bare names.
  EXPECT_NE(readFile(run.dir().file("bare.sh")).find("   2 'back\\slash.sf2' ||"),
            std::string::npos);
  EXPECT_NE(readFile(run.dir().file("bare.bat")).find("   2 \"slash.sf2\""), std::string::npos);
}

// Both restore files or neither: a script that cannot be replaced (another
// user's file) leaves the old batch file too.
TEST(BatchFile, BothRestoreFilesOrNeither) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's file";
  InProcessRun run;
  run.scenario(kBanks);
  writeFile(run.dir().file("pair.bat"), "old batch");
  writeFile(run.dir().file("pair.sh"), "old script");
  // 65534 stands for a user other than root, who runs this test.
  ASSERT_EQ(chown(run.dir().file("pair.sh").c_str(), 65534, 65534), 0);
  const ProcessResult result = run.run({"-nt", "-d", "pair"});
  // The message names the script, not the batch file, since the script is the half that could not
  // be replaced.
  EXPECT_EQ(result.out, "Error: Couldn't write file '" + std::string("pair.sh") + "'\n");
  EXPECT_EQ(readFile(run.dir().file("pair.bat")), "old batch");
  EXPECT_EQ(readFile(run.dir().file("pair.sh")), "old script");

  // Another user's link at the batch file's name, in a sticky folder such
  // as /tmp, where it could not be replaced: refused before the script
  // moves.
  const std::string sticky = run.dir().file("sticky");
  ASSERT_EQ(mkdir(sticky.c_str(), 0777), 0);
  // The mode given to mkdir is reduced by the umask, so the full mode with the sticky bit is set
  // separately.
  ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
  writeFile(sticky + "/x.sh", "old script");
  ASSERT_EQ(symlink("/nowhere", (sticky + "/x.bat").c_str()), 0);
  // lchown changes the owner of the link itself; chown would follow it to /nowhere and fail.
  ASSERT_EQ(lchown((sticky + "/x.bat").c_str(), 65534, 65534), 0);
  const ProcessResult linked = run.run({"-nt", "-d", "sticky/x"});
  EXPECT_EQ(linked.out, "Error: Couldn't write file 'sticky/x.bat'\n");
  EXPECT_EQ(readFile(sticky + "/x.sh"), "old script");
}

// A run killed at any step that changes the disk leaves a whole pair, old
// or new, once the next write to the same name has run, even one that
// fails and writes nothing of its own.
TEST(BatchFile, AKillAtAnyStepLeavesAWholePair) {
  // A pair is whole when both files name the same font; an old batch file beside a new script
  // matches neither "old" nor "new".
  const auto whole = [](const std::string& bat, const std::string& sh, const std::string& font) {
    return bat.find("/sf/" + font + ".sf2") != std::string::npos &&
           sh.find("/sf/" + font + ".sf2") != std::string::npos;
  };
  // Each round starts in a fresh folder: one run writes the old pair, a second is killed at step
  // "at" while writing the new one, and a third gives the program its chance to tidy up. The loop
  // ends at the first number beyond the last step, so the number of steps need not be known here.
  for (int at = 1;; ++at) {
    // Bounds the loop in case the helper kills the run at whatever number it is given.
    ASSERT_LT(at, 40) << "the run was killed at every step";
    FakeRun run;
    run.scenario("bank 1\nfile 1 /sf/old.sf2\n");
    ASSERT_EQ(run.run({"-nt", "-d", "pair"}).exitStatus, 0);
    run.scenario("bank 1\nfile 1 /sf/new.sf2\n");
    run.options().environment["LD_PRELOAD"] = KILL_HELPER_PATH;
    run.options().environment["BANKVOX_KILL_AT"] = std::to_string(at);
    // A sanitizer runtime would refuse to come after the helper.
    run.options().environment["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    const ProcessResult killed = run.run({"-nt", "-d", "pair"});
    // The next run has to reach its end, so the helper is taken out of its environment first.
    run.options().environment.erase("LD_PRELOAD");
    run.options().environment.erase("BANKVOX_KILL_AT");
    // The only bank's query now fails, so this run has no pair of its own to write. If the files
    // are whole afterwards, that comes from settling what the killed run left.
    run.scenario("bank 1\nfile-result 1 105\n");
    EXPECT_EQ(run.run({"-nt", "-d", "pair"}).out, "Error creating .bat file. Synth Invalid\n");
    const std::string bat = readFile(run.dir().file("pair.bat")),
                      sh = readFile(run.dir().file("pair.sh"));
    EXPECT_TRUE(whole(bat, sh, "old") || whole(bat, sh, "new")) << "killed at step " << at << "\n"
                                                                << bat << "\n"
                                                                << sh;
    // A journal still present would mean that the interrupted exchange was not settled.
    EXPECT_FALSE(fileExists(run.dir().file("pair.bat.bankvox-pair"))) << at;
    if (killed.signal == 0) {  // past the last step: the run went through
      EXPECT_TRUE(whole(bat, sh, "new"));
      break;
    }
  }
}

TEST(BatchFile, PlantedLinksAreNeverFollowed) {
  InProcessRun run;
  run.scenario(kBanks);
  writeFile(run.dir().file("victim"), "precious");
  // A link at the target itself is replaced, not written through.
  ASSERT_EQ(symlink(run.dir().file("victim").c_str(), run.dir().file("again.bat").c_str()), 0);
  EXPECT_EQ(run.run({"-nt", "-d", "again"}).exitStatus, 0);
  EXPECT_EQ(readFile(run.dir().file("victim")), "precious");
  struct stat info;
  // lstat looks at the name itself. stat would follow a link and report a regular file even if the
  // link were still there.
  ASSERT_EQ(lstat(run.dir().file("again.bat").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
}

// Whatever stands at the journal's name that is not the user's own regular
// file stops the pair with one line naming it, and nothing is changed; the
// user's own journal is read no further than a journal can hold.
TEST(BatchFile, WhatStandsAtTheJournalsNameIsNamedOrTaken) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's file";
  InProcessRun run;
  run.scenario(kBanks);
  const std::string sticky = run.dir().file("sticky");
  ASSERT_EQ(mkdir(sticky.c_str(), 0700), 0);
  ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
  const std::string journal = sticky + "/x.bat.bankvox-pair";
  struct Planted {
    const char* what;
    std::function<void()> plant;
    // Start of the text expected after the journal's name. An empty reason accepts whatever
    // follows the colon.
    std::string reason;
  };
  const Planted cases[] = {
      {"another user's file",
       [&] {
         // The content has the form of a journal, two temporary names on two lines, so the refusal
         // has to come from the owner and not from the text.
         writeFile(journal, ".bankvox-000000\n.bankvox-000000\n");
         ASSERT_EQ(chown(journal.c_str(), 65534, 65534), 0);
       },
       // The kernel may refuse the open itself (protected_regular).
       ""},
      {"another user's link",
       [&] {
         ASSERT_EQ(symlink("/nowhere", journal.c_str()), 0);
         ASSERT_EQ(lchown(journal.c_str(), 65534, 65534), 0);
       },
       "a link, never followed"},
      {"the user's own FIFO", [&] { ASSERT_EQ(mkfifo(journal.c_str(), 0600), 0); },
       "not a regular file of this user"},
      {"a folder", [&] { ASSERT_EQ(mkdir(journal.c_str(), 0700), 0); }, ""},
  };
  for (const Planted& planted : cases) {
    // Both files are written anew for each case, so a change made in one round cannot hide in the
    // next.
    writeFile(sticky + "/x.bat", "old batch");
    writeFile(sticky + "/x.sh", "old script");
    planted.plant();
    const ProcessResult result = run.run({"-nt", "-d", "sticky/x"});
    EXPECT_EQ(result.out, "Error: Couldn't open file 'sticky/x.bat' for writing\n") << planted.what;
    const std::string line = "bankvox: sticky/x.bat.bankvox-pair: " + planted.reason;
    // rfind with position 0 can match only at the start, which makes this a test for a prefix.
    EXPECT_EQ(result.err.rfind(line, 0), 0u) << planted.what << ": " << result.err;
    EXPECT_NE(result.err.find("; nothing is written\n"), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(readFile(sticky + "/x.bat"), "old batch") << planted.what;
    EXPECT_EQ(readFile(sticky + "/x.sh"), "old script") << planted.what;
    // Clears the name for the next case, since symlink, mkfifo and mkdir fail on a name that
    // exists. A link is removed itself, not what it points to.
    std::filesystem::remove_all(journal);
  }

  // The user's own journal of 300 MB without a line end (sparse: it takes
  // no disk) is a journal that names nothing: it goes, and the pair is
  // written.
  const int fd = open(journal.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  // 300 << 20 is 314,572,800 bytes, which still fits an int.
  ASSERT_EQ(ftruncate(fd, 300 << 20), 0);
  close(fd);
  const ProcessResult result = run.run({"-nt", "-d", "sticky/x"});
  EXPECT_EQ(result.out, "Created-bat file 'sticky/x.bat'\n") << result.err;
  EXPECT_FALSE(fileExists(journal));
  // The planted text "old script" holds no "/sf/", so finding it shows that the script was
  // replaced too.
  EXPECT_NE(readFile(sticky + "/x.sh").find("/sf/"), std::string::npos);
}

// The folder of the restore files is reached by a path that only the user
// can change: a link on the way in a folder of another user's is refused,
// however that user points it, and nothing is written where they chose.
TEST(BatchFile, AFolderOnTheWayThatAnotherUserCanChangeIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
  InProcessRun run;
  run.scenario(kBanks);
  const std::string theirs = run.dir().file("theirs"), chosen = run.dir().file("chosen"),
                    mine = run.dir().file("mine");
  ASSERT_EQ(mkdir(theirs.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(chosen.c_str(), 0777), 0);
  ASSERT_EQ(mkdir(mine.c_str(), 0700), 0);
  ASSERT_EQ(symlink(mine.c_str(), (theirs + "/out").c_str()), 0);
  ASSERT_EQ(lchown((theirs + "/out").c_str(), 65534, 65534), 0);
  ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
  // The path now runs out, theirs/out, then mine or chosen. The first link is the user's own; the
  // second lies in a folder that belongs to someone else.
  ASSERT_EQ(symlink((theirs + "/out").c_str(), run.dir().file("out").c_str()), 0);
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const std::string link = theirs + "/out", next = theirs + "/next";
    for (bool toChosen = true; !stop; toChosen = !toChosen) {
      unlink(next.c_str());
      // Renaming a finished link over the old one changes the target in a single step, so the path
      // leads somewhere at any moment and a run cannot fail merely because the link is missing.
      if (symlink((toChosen ? chosen : mine).c_str(), next.c_str()) == 0)
        rename(next.c_str(), link.c_str());
    }
  });
  int refused = 0;
  for (int i = 0; i < 1000; ++i) {
    const ProcessResult result = run.run({"-nt", "-d", "out/x"});
    // Adds 1 only when both the message and the reason match. The reason has to name the foreign
    // folder, so a failure with another cause is not counted.
    refused += result.out == "Error: Couldn't open file 'out/x.bat' for writing\n" &&
               result.err == "bankvox: out/x.bat: folder " + theirs +
                                 " belongs to another user; nothing is written\n";
  }
  stop = true;
  // The thread uses this test's locals by reference, so it has to end before they do.
  swapper.join();
  // One lower count would mean that the answer depends on where the link pointed at that moment.
  // The refusal also holds while it points to the user's own folder, which has to stay empty too.
  EXPECT_EQ(refused, 1000);
  EXPECT_TRUE(std::filesystem::is_empty(chosen));
  EXPECT_TRUE(std::filesystem::is_empty(mine));
}

// Two runs writing one name at once never leave one's batch file beside
// the other's script: the journal's lock keeps their renames apart.
TEST(BatchFile, TwoRunsWritingOneNameLeaveAWholePair) {
  FakeRun run;
  testing::ProcessOptions runs[2] = {run.options(), run.options()};
  for (int i = 0; i < 2; ++i) {
    const std::string font = i == 0 ? "a" : "b";
    writeFile(run.dir().file("scenario-" + font), "bank 1\nfile 1 /sf/" + font + ".sf2\n");
    // Both processes share the folder and the name "pair" but read different scenarios, so the
    // font in a file tells which run wrote it. The call logs are kept apart as well.
    runs[i].environment["FAKE_SFMAN_SCENARIO"] = run.dir().file("scenario-" + font);
    runs[i].environment["FAKE_SFMAN_LOG"] = run.dir().file("calls-" + font);
  }
  const std::vector<std::string> argv = {BANKVOX_EXE, "-nt", "-d", "pair"};
  int mixed = 0;
  // The order in which the two runs meet varies, so many rounds are needed to give a mixed pair a
  // chance to show.
  for (int round = 0; round < 800; ++round) {
    const int first = testing::spawnProcess(argv, runs[0]);
    const int second = testing::spawnProcess(argv, runs[1]);
    // Both have to succeed: the run that finds the journal locked may not give up because of it.
    EXPECT_EQ(testing::waitProcess(first), 0);
    EXPECT_EQ(testing::waitProcess(second), 0);
    const bool batA = readFile(run.dir().file("pair.bat")).find("/sf/a.sf2") != std::string::npos;
    const bool shA = readFile(run.dir().file("pair.sh")).find("/sf/a.sf2") != std::string::npos;
    // Counts a round in which the files disagree, such as a batch file with font a beside a script
    // with font b.
    mixed += batA != shA;
  }
  EXPECT_EQ(mixed, 0);
  EXPECT_FALSE(fileExists(run.dir().file("pair.bat.bankvox-pair")));
}

}  // namespace
}  // namespace bankvox
