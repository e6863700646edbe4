// The second half of a run: the device number, the manager client, the
// commands in their fixed order and the closing of the device.
#pragma once

#include <string>

#include "console/console.h"
#include "console/option_parser.h"
#include "sfman/dynamic_library.h"

namespace bankvox {

// Returns the run's exit status. `loader` is how the client reaches the
// manager library.
int runCommandSequence(const OptionParser& parser, bool verbose, Console& console,
                       const LibraryLoader& loader = {});

// The whole run from the process's arguments; what main() calls.
int runProgram(int argc, const char* const* argv);
// The same on this console and through this loader: a test's run in its
// own process.
int runProgram(int argc, const char* const* argv, Console& console, const LibraryLoader& loader);

}  // namespace bankvox
