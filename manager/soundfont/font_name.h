// The name a font is listed by. SoundFont names are bytes in the writer's
// 8-bit code page, in practice Windows-1252; the manager hands names out in
// the platform's own text encoding, and never a control byte that could
// steer the terminal that shows them.
#pragma once

#include <string>

namespace sfman {

// Windows-1252 decoded to UTF-8; its five unassigned bytes become '?'.
std::string windows1252ToUtf8(const std::string& bytes);

// Control bytes (below 0x20, and 0x7F) replaced by '?'.
std::string withoutControlBytes(const std::string& text);

// The font's listed name: its INAM in the platform's encoding, or, for a
// file without one, the file's base name.
std::string fontName(bool hasName, const std::string& inam, const std::string& path);

}  // namespace sfman
