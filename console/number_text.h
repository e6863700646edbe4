// Numbers typed on the command line. A typo must never become a number: the
// C library's atol would turn "abc" into bank 0 and "7x" into 7, and a
// clear or a load would then act on a bank the user never named.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace bankvox {

// A whole decimal number: leading white space, an optional sign, one or more
// digits and nothing after them, within the 32-bit range. Nothing otherwise.
std::optional<int32_t> readWholeNumber(std::string_view text);

}  // namespace bankvox
