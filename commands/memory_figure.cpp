// Megabytes with one decimal, in exact integer arithmetic.
#include "commands/memory_figure.h"

namespace bankvox {

std::string megabytes(int32_t bytes) {
  constexpr int64_t kMiB = 1048576;
  const int64_t tenths = static_cast<int64_t>(bytes) * 10;
  int64_t q = tenths / kMiB;
  int64_t r = tenths % kMiB;
  if (r < 0) {  // floor division, so that the remainder counts upward
    r += kMiB;
    --q;
  }
  if (2 * r >= kMiB) ++q;
  const bool negative = q < 0;
  const int64_t magnitude = negative ? -q : q;
  return std::string(negative ? "-" : "") + std::to_string(magnitude / 10) + "." +
         std::to_string(magnitude % 10);
}

}  // namespace bankvox
