// Whole decimal numbers, read strictly wherever they come from: the command
// line, the devices file, a synth server's replies. A typo must never
// become a number: the C library's atol would turn "abc" into bank 0 and
// "7x" into 7, and a clear or a load would then act on a bank the user
// never named.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace bankvox {

// How a number may be written where it is read.
struct NumberForm {
  bool blanks = false;  // C white space before it
  bool sign = false;    // an optional '+' or '-'
  int64_t least = 0;
  int64_t most = INT64_MAX;
  size_t maxDigits = SIZE_MAX;  // a longer run of digits is no number
};

// The number at `at`, which then stands past it. Nothing, and `at` where
// it was, when no digit comes, the digits run past `maxDigits`, or the
// value leaves [least, most]. What follows the digits is the caller's.
std::optional<int64_t> readNumberAt(std::string_view text, size_t& at, const NumberForm& form);

// A number that is all of `text`, nothing after it.
std::optional<int64_t> readWholeNumber(std::string_view text, const NumberForm& form);

// The command line's numbers: blanks in front, an optional sign, digits
// and nothing after them, within the 32-bit range.
std::optional<int32_t> readWholeNumber(std::string_view text);

}  // namespace bankvox
