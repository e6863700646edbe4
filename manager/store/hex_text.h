// The "...Hex" twins of the store's texts: every byte as two lowercase
// hexadecimal digits, so that paths and names that are not UTF-8 survive;
// and the exact text that a text and its twin give.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sfman {

std::string toHex(std::string_view bytes);
// False for anything but an even number of lowercase hexadecimal digits.
bool fromHex(std::string_view hex, std::string& bytes);

// A stored text, exact from its twin where there is one. False for a twin
// that is no hex, and for a text that holds a NUL or a control byte, which
// is no text of ours: our loads refuse such paths (a NUL would cut one
// short), and names never keep one.
bool exactText(std::string_view plain, std::optional<std::string_view> twin, std::string& text);

}  // namespace sfman
