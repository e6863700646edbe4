// Text for a POSIX shell, or a shell that reads words the same way (a
// synth server's command line): one word in single quotes, whatever bytes
// it holds.
#pragma once

#include <string>
#include <string_view>

namespace bankvox {

// 'text', each ' in it written as '\''.
std::string singleQuoted(std::string_view text);

}  // namespace bankvox
