// Decimal whole numbers, checked digit by digit before they can overflow.
#include "base/whole_number.h"

namespace bankvox {

namespace {

// Reads decimal numbers in the steps a NumberForm allows: blanks, a sign, digits, then the range
// check. readNumberAt moves a copy of the position and stores it only on success, and both
// readWholeNumber overloads build on it, refusing text that goes on after the digits.
bool isCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<int64_t> readNumberAt(std::string_view text, size_t& at, const NumberForm& form) {
  size_t i = at;
  if (form.blanks)
    while (i < text.size() && isCSpace(text[i])) ++i;
  bool negative = false;
  if (form.sign && i < text.size() && (text[i] == '+' || text[i] == '-'))
    negative = text[i++] == '-';
  // The magnitude is checked against the largest one any int64_t has
  // before each step, so it never overflows.
  constexpr uint64_t kLargest = static_cast<uint64_t>(INT64_MAX) + 1;
  uint64_t magnitude = 0;
  size_t digits = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    // Leading zeros count towards maxDigits too. The division asks whether magnitude * 10 + digit
    // would pass kLargest: after 922337203685477580 a digit 8 still fits, while 9 lowers the limit
    // to 922337203685477579 and is refused.
    if (++digits > form.maxDigits || magnitude > (kLargest - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (digits == 0 || (!negative && magnitude == kLargest)) return std::nullopt;
  // A magnitude of 2^63 has no positive int64_t to negate, so INT64_MIN is given directly.
  const int64_t value = !negative               ? static_cast<int64_t>(magnitude)
                        : magnitude == kLargest ? INT64_MIN
                                                : -static_cast<int64_t>(magnitude);
  if (value < form.least || value > form.most) return std::nullopt;
  at = i;
  return value;
}

std::optional<int64_t> readWholeNumber(std::string_view text, const NumberForm& form) {
  size_t at = 0;
  const std::optional<int64_t> value = readNumberAt(text, at, form);
  if (!value || at != text.size()) return std::nullopt;
  return value;
}

std::optional<int32_t> readWholeNumber(std::string_view text) {
  const std::optional<int64_t> value = readWholeNumber(
      text, NumberForm{.blanks = true, .sign = true, .least = INT32_MIN, .most = INT32_MAX});
  if (!value) return std::nullopt;
  return static_cast<int32_t>(*value);
}

}  // namespace bankvox
