/*
 * Reads a number in one forward pass: one index moves over white space, a sign and the digits, and
 * text without digits leaves zero.
 */
#include "cli/number_text.h"

namespace bankvox {

namespace {
bool isCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
}  // namespace

int32_t readAtol(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && isCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Unsigned arithmetic wraps instead of overflowing.
  uint32_t value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    ++i;
  }
  // For "-2147483648" this wraps to the same bits, which the cast turns into INT32_MIN.
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

}  // namespace bankvox
