// The pieces the SoundFont reader's units share: little-endian fields, the
// chunk record, and the checks of the hydra (the pdta tables) and of
// compressed samples, each in a unit of its own.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "manager/soundfont/byte_source.h"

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
  std::string id;   // the four id bytes as they are
  uint64_t at = 0;  // offset of the chunk header
  uint32_t size = 0;
  uint64_t data() const { return at + 8; }
  uint64_t end() const { return at + 8 + size; }  // without a pad byte
};

// "'smpl' at offset 1234, size 56", the id made printable.
std::string describeChunk(const Chunk& chunk);

// A refusal: the chunk at fault and why, one line.
struct Fault {
  std::string chunk;
  std::string reason;
};

// The pdta sub-chunks in their required order, with their record sizes.
struct Table {
  const char* id;
  uint32_t recordSize;
};
inline constexpr std::array<Table, 9> kTables = {{{"phdr", 38}, {"pbag", 4}, {"pmod", 10},
                                                  {"pgen", 4}, {"inst", 22}, {"ibag", 4},
                                                  {"imod", 10}, {"igen", 4}, {"shdr", 46}}};
enum TableIndex { Phdr, Pbag, Pmod, Pgen, Inst, Ibag, Imod, Igen, Shdr };

// A sample whose data is an Ogg Vorbis stream: byte offsets into smpl.
struct CompressedSample {
  uint32_t start = 0;
  uint32_t end = 0;
};

struct Hydra {
  uint32_t presetCount = 0;
  std::vector<uint16_t> presetBanks;  // distinct, rising
  std::vector<CompressedSample> compressed;
  std::vector<std::string> notes;
};

// Checks the tables' cross references the way a synth follows them: bag,
// generator and modulator indices, instrument and sample references.
// `chunks` are the nine sub-chunks in table order.
bool readHydra(ByteSource& source, const std::array<Chunk, 9>& chunks, Hydra& hydra,
               Fault& fault);

// The length in samples of the Ogg stream that ends at `end` (exclusive):
// the granule position of its last page. False when no whole page ends the
// stream.
bool oggStreamLength(ByteSource& source, uint64_t start, uint64_t end, uint64_t& samples);

}  // namespace sfman::soundfont
