// What a run says before any device is opened: usage, help, and the
// option dump.
#include "cli/front_end.h"

#include <string>
#include <string_view>

#include "base/printable_text.h"
#include "cli/command_table.h"
#include "console/exit_status.h"
#include "console/product.h"

namespace bankvox {

namespace {

constexpr const char* kUsageLine =
    "usage:  BANKVOX  [<option>] [<bank number> <soundfont name>] \n";
constexpr const char* kHelpHint = "        BANKVOX -h for help\n";

void printParseError(const OptionParser& parser, ParseResult result, Console& console) {
  std::string report = "Parse error: ";
  switch (result) {
    case ParseResult::TooFewParameters:
      report +=
          "too few parameters to the '" + printableText(parser.errorArgument()) + "' option\n";
      break;
    case ParseResult::UnrecognizedOption:
      // What the user typed, shown as every other outside text is: a control
      // byte could retitle or rewrite the terminal.
      report += "unrecognized option '" + printableText(parser.errorArgument()) + "'\n";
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

void printLines(const char* lines, Console& console) {
  if (!lines) return;
  for (std::string_view rest = lines;;) {
    const size_t end = rest.find('\n');
    console.line(std::string(rest.substr(0, end)));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
}

bool plainParametersMakeSense(const OptionParser& parser) {
  const size_t p = parser.parameters().size();
  const int o = parser.optionCount();
  return !((o == 0 && p == 1) || p == 2 || p > 3);
}

}  // namespace

void printTitle(Console& console) {
  console.write(std::string(kProductName) + " " + kAttribution + "\n");
  console.write(std::string(17, ' ') + kWebAddress + "\n");
  console.write("\n");
}

FrontEndOutcome runFrontEnd(const OptionParser& parser, ParseResult result, const char* programPath,
                            Console& console) {
  FrontEndOutcome outcome;
  if (result != ParseResult::Ok) {
    printParseError(parser, result, console);
    outcome.exitStatus = kExitUsage;
    return outcome;
  }
  // What a user types first to learn which program this is: the version
  // line alone, nothing touched.
  if (parser.isSet("--version")) {
    console.line(kProductName);
    outcome.exitStatus = kExitOk;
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
  if (parser.isSet("-h") || parser.isSet("--help")) {
    console.write("usage:  BANKVOX  [<option>] [<bank number> <soundfont filename>] \n\n");
    for (const OptionRow& row : optionRows()) printLines(row.help, console);
    // -h's lines are fixed; --help adds the options of this build.
    if (parser.isSet("--help")) {
      console.write("\nOptions of this build:\n");
      for (const OptionRow& row : optionRows()) printLines(row.moreHelp, console);
    }
    outcome.exitStatus = kExitOk;
    return outcome;
  }
  outcome.proceed = true;
  console.flush();
  return outcome;
}

}  // namespace bankvox
