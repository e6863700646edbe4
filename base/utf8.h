// UTF-8 as this program takes it: well-formed sequences only, no overlong
// forms, no surrogates, nothing past U+10FFFF.
#pragma once

#include <cstddef>
#include <string_view>

namespace bankvox {

// The code point of the sequence at `at` and its length; length 0 where
// the bytes there are no such sequence.
struct Utf8Char {
  char32_t point = 0;
  size_t length = 0;
};
Utf8Char decodeUtf8(std::string_view text, size_t at);

bool isUtf8(std::string_view text);

}  // namespace bankvox
