// A text as one word of a POSIX shell, whatever bytes it holds.
#include "base/shell_quote.h"

namespace bankvox {

std::string singleQuoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

}  // namespace bankvox
