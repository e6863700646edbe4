// The front end end to end: the built program's whole standard output,
// byte for byte, and its exit status.
#include <gtest/gtest.h>

#include "testing/bankvox_run.h"
#include "testing/in_process_run.h"

namespace bankvox {
namespace {

using testing::FakeRun;
using testing::InProcessRun;
using testing::titleText;

// The usage lines for plain parameters that make no sense. They directly follow the title, with no
// blank line between them, unlike in a parse error.
const std::string kUsage = "usage:  BANKVOX  [<option>] [<bank number> <soundfont name>] \n"
                           "        BANKVOX -h for help\n";

// What a parse error prints: the report in `first`, then the title, then the usage line and the
// hint with a blank line between them. The title belongs here even when -nt was typed, because
// printParseError never looks at the options.
std::string parseError(const std::string& first) {
  return first + titleText() +
         "usage:  BANKVOX  [<option>] [<bank number> <soundfont name>] \n\n"
         "        BANKVOX -h for help\n";
}

// The whole -h text, which runFrontEnd builds from the help of the rows in optionRows() order, so
// a changed or moved row must be changed here too. Its usage line says "soundfont filename" where
// kUsage says "soundfont name"; the two are separate literals in the front end. It must stay above
// kLongHelp, which is initialized from it.
const std::string kHelp =
    "usage:  BANKVOX  [<option>] [<bank number> <soundfont filename>] \n"
    "\n"
    "-h                Help\n"
    "-d <filename>     Create a bat-file for loading all soundfonts currently\n"
    "                  in memory. Use full pathnames.\n"
    "-dist <filename>  Create a bat-file for loading all soundfonts currently\n"
    "                  in memory. Use filenames only (suitable for distribution)\n"
    "-distm <filename> Create a bat-file (filename.bat) for loading all soundfonts\n"
    "                  in memory. Use filenames only and include a line to\n"
    "                  play the MIDI file (filename.mid) using mediaplayer\n"
    "-c <bankno>       Clear the specified soundbank (remove it from memory)\n"
    "-C                Clear all soundbanks currently in memory\n"
    "-n <deviceno>     Set SoundFont device number (for users with multiple devices)\n"
    "-l                List all soundfonts currently in memory\n"
    "-L                List all soundfonts currently in memory (with filenames)\n"
    "-i                Print information about the SoundFont device\n"
    "-v                Enable verbose mode\n"
    "-nt               Do not print the program title\n"
    "-t                Print the program title\n";

// --help: -h's lines as they are, then the options of this build.
const std::string kLongHelp = kHelp +
                              "\nOptions of this build:\n"
                              "-p                List the presets of every bank: the bank and "
                              "program a MIDI\n"
                              "                  player selects each by, and what hides one\n"
                              "-pb <bankno>      List the presets of one bank\n"
                              "-s                List the banks for scripts: tab-separated "
                              "records, one a\n"
                              "                  line (with -p or -pb, each preset too); see "
                              "bankvox(1)\n"
                              "--help            This help\n"
                              "--version         Print the version\n";

// One run and what is expected of it. `arguments` leaves out the program's own path, which the
// parser counts as a plain parameter: {"1", "a", "b"} makes four. `touchesManager` is false where
// the front end ends the run by itself.
struct FrontEndCase {
  const char* label;
  std::vector<std::string> arguments;
  std::string out;
  int exitStatus;
  bool touchesManager;
  // Lets GoogleTest name a failing case by its label instead of dumping the bytes of the struct.
  friend std::ostream& operator<<(std::ostream& os, const FrontEndCase& c) { return os << c.label; }
};

class FrontEnd : public ::testing::TestWithParam<FrontEndCase> {};

// Runs one case and compares the output as a whole, so an extra blank line or a missing title
// fails it.
TEST_P(FrontEnd, PrintsExactlyAndEndsWithItsStatus) {
  const FrontEndCase& c = GetParam();
  InProcessRun run;
  const auto result = run.run(c.arguments);
  EXPECT_EQ(result.out, c.out);
  // Errors too are reported on standard output in these cases, so standard error stays empty even
  // when the status is 2.
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitStatus, c.exitStatus);
  // A recorded "entry" call shows that the run went past the front end to the manager. For help,
  // version and usage errors there must be none.
  EXPECT_EQ(!run.callsOf({"entry"}).empty(), c.touchesManager);
}

// The cases follow the order of checks in runFrontEnd: parse error, --version, title, plain
// parameters, help. So "--version" with "-C" prints one line and clears nothing, and "-h" with "3"
// gives the usage with status 2, since two plain parameters are refused before help is looked at.
// "-v" alone proceeds, because a lone program path is refused only when no option was given. In
// the case with controls, ESC is the '?' before "]0;T" and the other six characters are the six
// after it.
INSTANTIATE_TEST_SUITE_P(
    Runs, FrontEnd,
    ::testing::Values(
        FrontEndCase{"NoArguments", {}, titleText() + kUsage, 2, false},
        FrontEndCase{"MissingParameter",
                     {"-c"},
                     parseError("Parse error: too few parameters to the '-c' option\n"),
                     2,
                     false},
        FrontEndCase{"ThreeParameterOption",
                     {"-fx", "a", "b"},
                     parseError("Parse error: too few parameters to the '-fx' option\n"),
                     2,
                     false},
        // Not even "-nt" or "-h" is acted on after a parse error.
        FrontEndCase{"Unrecognized",
                     {"-nt", "-h", "-x"},
                     parseError("Parse error: unrecognized option '-x'\n"),
                     2,
                     false},
        // What the user typed comes back as every outside text does: ESC,
        // BEL, DEL, a C1 control, a bidirectional and a zero-width
        // character and a stray byte each as one '?'.
        FrontEndCase{
            "UnrecognizedWithControls",
            {"-nt", "-\x1b]0;T\x07\x7f\xc2\x9b\xe2\x80\xae\xe2\x80\x8b\x9b"},
            parseError("Parse error: unrecognized option '-?]0;T" + std::string(6, '?') + "'\n"),
            2,
            false},
        FrontEndCase{"Help", {"-h"}, titleText() + kHelp, 0, false},
        FrontEndCase{"HelpWithoutTitle", {"-nt", "-h"}, kHelp, 0, false},
        FrontEndCase{"LongHelp", {"-nt", "--help"}, kLongHelp, 0, false},
        FrontEndCase{"Version", {"--version", "-C"}, "BANKVOX v2.0beta\n", 0, false},
        FrontEndCase{"HelpWithStrayParameter", {"-h", "3"}, titleText() + kUsage, 2, false},
        FrontEndCase{"FourPlainParameters", {"1", "a", "b"}, titleText() + kUsage, 2, false},
        FrontEndCase{"NoTitleWinsOverTitle", {"-t", "-nt"}, "", 0, true},
        FrontEndCase{"AcceptedAndIgnored", {"-nt", "-fx", "1", "2", "3", "-e", "z"}, "", 0, true},
        FrontEndCase{
            "VerboseAlone",
            {"-v"},
            titleText() + "Verbose mode on\nSoundFont Manager Initialized OK\nDevice closed\n",
            0,
            true}),
    [](const auto& tested) { return tested.param.label; });

// The dump shows the program's path, so this test compares against BANKVOX_EXE, the path the run
// is expected to report both as the first plain parameter and on the Path line.
TEST(FrontEndDebug, DumpsTheParseAndTheProgramPathAsInvoked) {
  FakeRun run;
  const std::string exe = BANKVOX_EXE;
  // The options come out sorted by name, not as typed: "-nt" is given first below, yet "-debug"
  // leads.
  const std::string dump =
      "Program Parameters: " + exe + "\nOptions:\n   -debug : <none>\n   -nt : <none>\n";
  auto result = run.run({"-nt", "-debug"});
  // Without -v there is no "debug mode on" line, and -nt removes the title, so the dump is the
  // first output.
  EXPECT_EQ(result.out, dump + "Path: '" + exe + "'\n");
  EXPECT_EQ(result.exitStatus, 0);

  // With -v the order is title, verbose line, debug line, dump and path. The manager's lines come
  // last, as the front end has finished by then.
  result = run.run({"-v", "-debug"});
  EXPECT_EQ(result.out, titleText() + "Verbose mode on\ndebug mode on\n" + "Program Parameters: " +
                            exe + "\nOptions:\n   -debug : <none>\n   -v : <none>\n" + "Path: '" +
                            exe + "'\nSoundFont Manager Initialized OK\nDevice closed\n");
}

}  // namespace
}  // namespace bankvox
