// Text as hex, for the bytes that JSON cannot hold as they are.
#include "manager/store/hex_text.h"

#include "base/printable_text.h"

namespace sfman {

// Turns bytes into lowercase hex and strictly back, and settles a stored text from its plain form
// or its twin.
std::string toHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // A plain char may be negative; as unsigned, 0xfc indexes 15 and then 12, giving "fc".
    hex += kDigits[static_cast<unsigned char>(c) >> 4];
    hex += kDigits[static_cast<unsigned char>(c) & 0xF];
  }
  return hex;
}

bool fromHex(std::string_view hex, std::string& bytes) {
  if (hex.size() % 2 != 0) return false;
  auto digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  bytes.clear();
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]), low = digit(hex[i + 1]);
    // Pairs decoded before the bad one stay in `bytes`; an odd length leaves it untouched.
    if (high < 0 || low < 0) return false;
    bytes += static_cast<char>(high << 4 | low);
  }
  return true;
}

bool exactText(std::string_view plain, std::optional<std::string_view> twin, std::string& text) {
  // A twin wins without comparison, since the writer puts replacement characters into a `plain`
  // that is not UTF-8.
  if (!twin)
    text = plain;
  else if (!fromHex(*twin, text))
    return false;
  return !bankvox::holdsControlByte(text);
}

}  // namespace sfman
