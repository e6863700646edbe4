#include "cli/front_end.h"

#include <string>

#include "console/exit_status.h"
#include "console/product.h"

namespace bankvox {

namespace {

constexpr const char* kUsageLine =
    "usage:  BANKVOX  [<option>] [<bank number> <soundfont name>] \n";
constexpr const char* kHelpHint = "        BANKVOX -h for help\n";

constexpr const char* kHelpLines[] = {
    "-h                Help",
    "-d <filename>     Create a bat-file for loading all soundfonts currently",
    "                  in memory. Use full pathnames.",
    "-dist <filename>  Create a bat-file for loading all soundfonts currently",
    "                  in memory. Use filenames only (suitable for distribution)",
    "-distm <filename> Create a bat-file (filename.bat) for loading all soundfonts",
    "                  in memory. Use filenames only and include a line to",
    "                  play the MIDI file (filename.mid) using mediaplayer",
    "-c <bankno>       Clear the specified soundbank (remove it from memory)",
    "-C                Clear all soundbanks currently in memory",
    "-n <deviceno>     Set SoundFont device number (for users with multiple devices)",
    "-l                List all soundfonts currently in memory",
    "-L                List all soundfonts currently in memory (with filenames)",
    "-i                Print information about the SoundFont device",
    "-v                Enable verbose mode",
    "-nt               Do not print the program title",
    "-t                Print the program title",
};

void printParseError(const OptionParser& parser, ParseResult result, Console& console) {
  std::string report = "Parse error: ";
  switch (result) {
    case ParseResult::TooFewParameters:
      report += "too few parameters to the '" + parser.errorArgument() + "' option\n";
      break;
    case ParseResult::UnrecognizedOption:
      report += "unrecognized option '" + parser.errorArgument() + "'\n";
      break;
    default:
      report += "unknown error\n";
      break;
  }
  console.write(report);
  printTitle(console);
  console.write(kUsageLine);
  console.write("\n");
  console.write(kHelpHint);
  console.flush();
}

bool plainParametersMakeSense(const OptionParser& parser) {
  const size_t p = parser.parameters().size();
  const int o = parser.optionCount();
  return !((o == 0 && p == 1) || p == 2 || p > 3);
}

}  // namespace

OptionTable makeOptionTable() {
  OptionTable table;
  table.setOptionPrefix("-");
  table.addOption("-debug", 0);
  table.addOption("-h", 0);
  table.addOption("-v", 0);
  table.addOption("-nt", 0);
  table.addOption("-t", 0);
  table.addOption("-d", 1);
  table.addOption("-dist", 1);
  table.addOption("-distm", 1);
  table.addOption("-c", 1);
  table.addOption("-C", 0);
  table.addOption("-n", 1);
  table.addOption("-i", 0);
  table.addOption("-l", 0);
  table.addOption("-L", 0);
  table.addOption("-fx", 3);
  table.addOption("-e", 1);
  return table;
}

void printTitle(Console& console) {
  console.write(std::string(kProductName) + " " + kAttribution + "\n");
  console.write(std::string(17, ' ') + kWebAddress + "\n");
  console.write("\n");
}

FrontEndOutcome runFrontEnd(const OptionParser& parser, ParseResult result,
                            const char* programPath, Console& console) {
  FrontEndOutcome outcome;
  if (result != ParseResult::Ok) {
    printParseError(parser, result, console);
    outcome.exitStatus = kExitUsage;
    return outcome;
  }
  if (!parser.isSet("-nt")) printTitle(console);
  if (parser.isSet("-v")) {
    console.write("Verbose mode on\n");
    outcome.verbose = true;
  }
  if (parser.isSet("-debug")) {
    if (outcome.verbose) console.write("debug mode on\n");
    console.write(parser.dump());
    console.line(std::string("Path: '") + (programPath ? programPath : "") + "'");
  }
  if (!plainParametersMakeSense(parser)) {
    console.write(kUsageLine);
    console.write(kHelpHint);
    console.flush();
    outcome.exitStatus = kExitUsage;
    return outcome;
  }
  if (parser.isSet("-h")) {
    console.write("usage:  BANKVOX  [<option>] [<bank number> <soundfont filename>] \n\n");
    for (const char* helpLine : kHelpLines) console.line(helpLine);
    outcome.exitStatus = kExitOk;
    return outcome;
  }
  outcome.proceed = true;
  console.flush();
  return outcome;
}

}  // namespace bankvox
