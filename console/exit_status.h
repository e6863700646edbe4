// How a run ends, as a number its caller can test.
#pragma once

namespace bankvox {

// The status a run ends with; the README documents these.
enum : int {
  kExitOk = 0,
  kExitErrorPrinted = 1,  // a command or the closing of the device failed
  kExitUsage = 2,         // a parse error or the usage text
  kExitNoDevice = 3,      // the manager could not be initialised or the device opened
};

}  // namespace bankvox
