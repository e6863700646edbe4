// The CRC-32 of Ogg pages (polynomial 0x04C11DB7, most significant bit
// first, no reflection, nothing xored at the end), which every load checks
// on each compressed sample's first and last page.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sfman::soundfont {

// The CRC of `length` bytes, continuing from `crc` (0 to start).
uint32_t oggCrc(uint32_t crc, const uint8_t* bytes, size_t length);
// The same a byte at a time, the definition the fast form is held to.
uint32_t oggCrcByBytes(uint32_t crc, const uint8_t* bytes, size_t length);

}  // namespace sfman::soundfont
