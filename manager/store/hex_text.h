// The "...Hex" twins of the store's texts: every byte as two lowercase
// hexadecimal digits, so that paths and names that are not UTF-8 survive.
#pragma once

#include <string>
#include <string_view>

namespace sfman {

std::string toHex(std::string_view bytes);
// False for anything but an even number of lowercase hexadecimal digits.
bool fromHex(std::string_view hex, std::string& bytes);

}  // namespace sfman
