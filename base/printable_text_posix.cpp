// The console here reads UTF-8.
#include "base/printable_text.h"

namespace bankvox {

bool consoleTextIsUtf8() { return true; }

}  // namespace bankvox
