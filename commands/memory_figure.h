// Memory figures as the device report prints them.
#pragma once

#include <cstdint>
#include <string>

namespace bankvox {

// Bytes as megabytes with one decimal, a half rounded up: 262144 gives
// "0.3". Exact integer arithmetic, so binary halves do not depend on the C
// library's rounding.
std::string megabytes(int32_t bytes);

}  // namespace bankvox
