#include "base/printable_text.h"

namespace bankvox {

bool consoleTextIsUtf8() { return true; }

}  // namespace bankvox
