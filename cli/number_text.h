// Numbers typed on the command line, read the way the C library's atol reads
// them, so that "7th" is 7 and "x" is 0.
#pragma once

#include <cstdint>
#include <string_view>

namespace bankvox {

// Leading white space, an optional sign, then decimal digits up to the first
// other character. Overflow is not detected: the result keeps the low 32
// bits, as a 32-bit long would.
int32_t readAtol(std::string_view text);

}  // namespace bankvox
