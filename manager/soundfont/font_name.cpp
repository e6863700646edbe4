// A font's name as a person reads it: INAM in Windows-1252 made UTF-8,
// or the file's name.
#include "manager/soundfont/font_name.h"

#include "manager/platform/files.h"
#include "manager/platform/host.h"

namespace sfman {

namespace {

// Windows-1252's bytes 0x80 to 0x9F; 0 where the code page assigns none.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Three bytes are the most needed, since callers pass a byte or a char16_t table entry: 0x20AC
// becomes E2 82 AC, 0xE9 becomes C3 A9.
void appendUtf8(std::string& out, char32_t point) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | point >> 6);
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | point >> 12);
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

}  // namespace

std::string windows1252ToUtf8(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    // Where char is signed, bytes from 0x80 on are negative and would pass the ASCII test uncast.
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else if (b < 0xA0) {
      const char16_t point = kHighControls[b - 0x80];
      if (point == 0)
        out += '?';
      else
        appendUtf8(out, point);
    } else {
      appendUtf8(out, b);  // Latin-1 from 0xA0 on
    }
  }
  return out;
}

std::string withoutControlBytes(const std::string& text) {
  std::string out = text;
  // Without the cast a signed char from 0x80 up would count as below 0x20, and accented letters
  // would turn into '?'.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

// hasName alone decides: an empty INAM gives an empty name, not the file's.
std::string fontName(bool hasName, const std::string& inam, const std::string& path) {
  if (!hasName) return withoutControlBytes(baseName(path));
  // Converting afterwards brings no control byte back: bytes below 0x80 are copied, the others
  // become '?' or UTF-8 bytes of 0x80 and up.
  const std::string clean = withoutControlBytes(inam);
  return platformTextIsUtf8() ? windows1252ToUtf8(clean) : clean;
}

}  // namespace sfman
