#include "console/printable_text.h"

#include <cstdint>

namespace bankvox {

namespace {

// The code point of the well-formed UTF-8 sequence at `at` and its length,
// or length 0 where the bytes there are no such sequence.
struct Decoded {
  char32_t point = 0;
  size_t length = 0;
};

Decoded decodeUtf8(std::string_view text, size_t at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  size_t length = 0;
  char32_t point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    point = lead & 0x07;
  } else {
    return {};
  }
  if (text.size() - at < length) return {};
  for (size_t i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return {};
    point = point << 6 | (next & 0x3F);
  }
  // Overlong forms, surrogates and points past U+10FFFF are no UTF-8.
  const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (point < least || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) return {};
  return {point, length};
}

// Characters that steer a terminal or change how the text around them is
// shown: the C1 controls, and the bidirectional and invisible formatting
// characters, with which a name can look like other text than it holds.
bool steers(char32_t point) {
  return (point >= 0x80 && point <= 0x9F) || point == 0x061C || (point >= 0x200B && point <= 0x200F) ||
         (point >= 0x202A && point <= 0x202E) || (point >= 0x2060 && point <= 0x2064) ||
         (point >= 0x2066 && point <= 0x2069) || point == 0xFEFF;
}

}  // namespace

std::string printableText(std::string_view text) {
  const bool utf8 = consoleTextIsUtf8();
  std::string shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      shown += '?';
      ++i;
      continue;
    }
    if (!utf8 || c < 0x80) {
      shown += static_cast<char>(c);
      ++i;
      continue;
    }
    const Decoded decoded = decodeUtf8(text, i);
    if (decoded.length == 0) {
      // A byte outside any character: 0x80 to 0x9F would be a C1 control
      // on an 8-bit terminal (0x9B starts a control sequence).
      shown += c <= 0x9F ? '?' : static_cast<char>(c);
      ++i;
    } else if (steers(decoded.point)) {
      shown += '?';
      i += decoded.length;
    } else {
      shown.append(text.substr(i, decoded.length));
      i += decoded.length;
    }
  }
  return shown;
}

}  // namespace bankvox
