// Text fit to show: what would steer a terminal or pass for other text is
// replaced, byte by byte or character by character.
#include "base/printable_text.h"

#include <cstdint>

#include "base/utf8.h"

namespace bankvox {

namespace {

// Characters that steer a terminal or change how the text around them is
// shown: the C1 controls, and the bidirectional and invisible formatting
// characters, with which a name can look like other text than it holds.
bool steers(char32_t point) {
  return (point >= 0x80 && point <= 0x9F) || point == 0x061C ||
         (point >= 0x200B && point <= 0x200F) || (point >= 0x202A && point <= 0x202E) ||
         (point >= 0x2060 && point <= 0x2064) || (point >= 0x2066 && point <= 0x2069) ||
         point == 0xFEFF;
}

}  // namespace

std::string printableText(std::string_view text) {
  // Most names are printable ASCII, shown as they are on any console.
  bool plain = true;
  for (const char c : text) plain = plain && c >= 0x20 && c < 0x7F;
  if (plain) return std::string(text);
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
    const Utf8Char decoded = decodeUtf8(text, i);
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

std::string printableBytes(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      out += "\\x";
      out += kDigits[b >> 4];
      out += kDigits[b & 0xF];
    }
  }
  return out;
}

bool holdsControlByte(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

}  // namespace bankvox
