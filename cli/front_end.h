// The first half of a run: the parse-error report, the title, verbose and debug output, the usage
// check and the help text.
#pragma once

#include "console/console.h"
#include "console/option_parser.h"
#include "console/option_table.h"

namespace bankvox {

struct FrontEndOutcome {
  bool proceed = false;  // false: the run ends here with exitStatus
  int exitStatus = 0;
  bool verbose = false;
};

// programPath is argv[0] exactly as the process received it.
FrontEndOutcome runFrontEnd(const OptionParser& parser, ParseResult result, const char* programPath,
                            Console& console);

void printTitle(Console& console);

}  // namespace bankvox
