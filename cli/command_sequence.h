// The second half of a run: the device number, the manager client, the
// commands in their fixed order and the closing of the device.
#pragma once

#include <string>

#include "console/console.h"
#include "console/option_parser.h"

namespace bankvox {

// Returns the run's exit status.
int runCommandSequence(const OptionParser& parser, bool verbose, Console& console);

// The whole run from the process's arguments; what main() calls.
int runProgram(int argc, const char* const* argv);

}  // namespace bankvox
