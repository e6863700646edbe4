// The console there reads the system's 8-bit code page, not UTF-8.
#include "base/printable_text.h"

namespace bankvox {

// Names reach the console in the system's 8-bit code page.
bool consoleTextIsUtf8() { return false; }

}  // namespace bankvox
