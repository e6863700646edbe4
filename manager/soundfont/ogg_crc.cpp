// The Ogg page CRC, folded by carry-less multiplication where the
// processor has it, four bytes at a time elsewhere.
#include "manager/soundfont/ogg_crc.h"

#include <array>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define SFMAN_OGG_CRC_CARRYLESS 1
#endif

namespace sfman::soundfont {

namespace {

constexpr uint64_t kPolynomial = 0x104C11DB7u;  // with its x^32 term

const std::array<uint32_t, 256>& byteTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 24;
      for (int bit = 0; bit < 8; ++bit) r = r & 0x80000000u ? (r << 1) ^ 0x04C11DB7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  return table;
}

// Four bytes at a time (the tables of one byte followed by none, one, two
// and three bytes of zeros).
uint32_t crcByWords(uint32_t crc, const uint8_t* bytes, size_t length) {
  static const std::array<std::array<uint32_t, 256>, 4> tables = [] {
    std::array<std::array<uint32_t, 256>, 4> t{};
    t[0] = byteTable();
    for (size_t k = 1; k < 4; ++k)
      for (size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
    return t;
  }();
  size_t i = 0;
  for (; i + 4 <= length; i += 4) {
    crc ^= static_cast<uint32_t>(bytes[i]) << 24 | static_cast<uint32_t>(bytes[i + 1]) << 16 |
           static_cast<uint32_t>(bytes[i + 2]) << 8 | bytes[i + 3];
    crc = tables[3][crc >> 24] ^ tables[2][(crc >> 16) & 0xFFu] ^ tables[1][(crc >> 8) & 0xFFu] ^
          tables[0][crc & 0xFFu];
  }
  return oggCrcByBytes(crc, bytes + i, length - i);
}

#ifdef SFMAN_OGG_CRC_CARRYLESS

// x^n mod P, the constant that moves a term n bits further on.
uint64_t powerOfX(unsigned n) {
  uint64_t r = 1;
  for (unsigned i = 0; i < n; ++i) {
    r <<= 1;
    if (r & (uint64_t{1} << 32)) r ^= kPolynomial;
  }
  return r;
}

// Folding with carry-less multiplication: the bytes so far are kept as a
// 128-bit value congruent to them modulo P, H its high half. Another 16
// bytes B make it H * x^192 + L * x^128 + B, and x^192 and x^128 are
// replaced by their remainders; the CRC of the last value's 16 bytes, and
// of what is left, is the CRC of the whole. Bytes come most significant
// first, so each 16 are loaded reversed.
__attribute__((target("pclmul,ssse3"))) uint32_t crcByFolding(uint32_t crc, const uint8_t* bytes,
                                                              size_t length) {
  static const uint64_t k192 = powerOfX(192), k128 = powerOfX(128);
  const __m128i keys = _mm_set_epi64x(static_cast<long long>(k192), static_cast<long long>(k128));
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  __m128i value = _mm_xor_si128(
      _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)), reverse),
      _mm_set_epi32(static_cast<int>(crc), 0, 0, 0));
  size_t at = 16;
  for (; at + 16 <= length; at += 16) {
    const __m128i next =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at)), reverse);
    value = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(value, keys, 0x11),
                                        _mm_clmulepi64_si128(value, keys, 0x00)),
                          next);
  }
  uint8_t rest[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), _mm_shuffle_epi8(value, reverse));
  return crcByWords(crcByWords(0, rest, sizeof rest), bytes + at, length - at);
}

#endif

}  // namespace

uint32_t oggCrcByBytes(uint32_t crc, const uint8_t* bytes, size_t length) {
  const auto& table = byteTable();
  for (size_t i = 0; i < length; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ bytes[i]) & 0xFFu];
  return crc;
}

uint32_t oggCrc(uint32_t crc, const uint8_t* bytes, size_t length) {
#ifdef SFMAN_OGG_CRC_CARRYLESS
  static const bool carryless = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
  if (carryless && length >= 64) return crcByFolding(crc, bytes, length);
#endif
  return crcByWords(crc, bytes, length);
}

}  // namespace sfman::soundfont
