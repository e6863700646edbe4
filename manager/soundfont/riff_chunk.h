// The RIFF structure as the SoundFont reader's units see it: little-endian
// fields, the chunk record and its description, and the fault a check
// reports.
#pragma once

#include <cstdint>
#include <string>

namespace sfman::soundfont {

inline uint16_t u16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }
inline uint32_t u32(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
         static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}
inline uint64_t u64(const uint8_t* b) {
  return static_cast<uint64_t>(u32(b)) | static_cast<uint64_t>(u32(b + 4)) << 32;
}

struct Chunk {
  std::string id;    // the four id bytes as they are
  std::string type;  // a LIST's type, once read
  uint64_t at = 0;   // offset of the chunk header
  uint32_t size = 0;
  uint64_t data() const { return at + 8; }
  uint64_t end() const { return at + 8 + size; }  // without a pad byte
};

// "'smpl' at offset 1234, size 56" or "'LIST pdta' at offset 12, size 56",
// the id made printable.
std::string describeChunk(const Chunk& chunk);

// A refusal: the chunk at fault and why, one line.
struct Fault {
  std::string chunk;
  std::string reason;
};

}  // namespace sfman::soundfont
