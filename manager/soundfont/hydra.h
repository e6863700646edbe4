// The hydra (the pdta tables) as the reader checks it: the tables' order
// and record sizes, the sample types, a table's records read a block at a
// time, and what the check of their cross references gives the reader.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "manager/soundfont/byte_source.h"
#include "manager/soundfont/reader.h"
#include "manager/soundfont/riff_chunk.h"

namespace sfman::soundfont {

// The pdta sub-chunks in their required order, with their record sizes.
struct Table {
  const char* id;
  uint32_t recordSize;
};
inline constexpr std::array<Table, 9> kTables = {{{"phdr", 38},
                                                  {"pbag", 4},
                                                  {"pmod", 10},
                                                  {"pgen", 4},
                                                  {"inst", 22},
                                                  {"ibag", 4},
                                                  {"imod", 10},
                                                  {"igen", 4},
                                                  {"shdr", 46}}};
enum TableIndex { Phdr, Pbag, Pmod, Pgen, Inst, Ibag, Imod, Igen, Shdr };

inline constexpr uint16_t kMonoSample = 0x1;
// Mono, right, left: a type with none of them is taken as plain mono.
inline constexpr uint16_t kChannelSampleTypes = 0x1 | 0x2 | 0x4;
inline constexpr uint16_t kCompressedSample = 0x10;
inline constexpr uint16_t kRomSample = 0x8000;
// Mono, right, left, linked: the sample types every version knows.
inline constexpr uint16_t kKnownSampleTypes =
    0x1 | 0x2 | 0x4 | 0x8 | kCompressedSample | kRomSample;

// One shdr record, as the checks that follow the hydra see it.
struct SampleRecord {
  uint32_t index = 0;
  std::string name;  // printable, up to its first zero
  uint32_t start = 0;
  uint32_t end = 0;
  uint16_t type = 0;
};

// A table's records in rising order, read a block at a time: the three
// header tables may be large, whatever their records say.
class Records {
 public:
  Records(ByteSource& source, const Chunk& chunk, uint32_t recordSize)
      : source_(source), chunk_(chunk), recordSize_(recordSize), count_(chunk.size / recordSize) {}

  uint32_t count() const { return count_; }

  // Record r; records are asked for in rising order. Null when unreadable.
  const uint8_t* at(uint32_t r) {
    if (r < first_ || r >= first_ + loaded_) {
      constexpr uint32_t kBlock = 4096;
      first_ = r;
      loaded_ = std::min(kBlock, count_ - r);
      block_.resize(static_cast<size_t>(loaded_) * recordSize_);
      if (!source_.read(chunk_.data() + static_cast<uint64_t>(r) * recordSize_, block_.size(),
                        block_.data())) {
        loaded_ = 0;
        return nullptr;
      }
    }
    return block_.data() + static_cast<size_t>(r - first_) * recordSize_;
  }

 private:
  ByteSource& source_;
  Chunk chunk_;
  uint32_t recordSize_;
  uint32_t count_;
  uint32_t first_ = 0;
  uint32_t loaded_ = 0;
  std::vector<uint8_t> block_;
};

// The 46-byte shdr record of sample `index`.
SampleRecord sampleRecord(const uint8_t* record, uint32_t index);
// A 38-byte phdr record's name, program and bank.
PresetHeader presetHeader(const uint8_t* record);

// A sample whose data is an Ogg Vorbis stream: byte offsets into smpl.
struct CompressedSample {
  uint32_t index = 0;
  std::string name;
  uint32_t start = 0;
  uint32_t end = 0;
  bool ignored = false;  // ROM or unknown type bits: a synth leaves it out, it takes no memory
};

struct Hydra {
  uint32_t presetCount = 0;
  std::vector<uint16_t> presetBanks;  // distinct, rising
  bool keepPresets = false;           // asked for by the caller
  std::vector<PresetHeader> presets;  // in the file's order, when kept
  std::vector<CompressedSample> compressed;
  bool hasSampleData = false;  // a sample other than a ROM one spans bytes
  std::vector<std::string> notes;
};

// The file's version, which decides what some sample types mean: the last
// 'ifil' chunk's, or 0.0 when there is none, as a synth takes it.
struct Version {
  uint16_t major = 0;
  uint16_t minor = 0;
  bool stated = false;
};

// What the samples are read against: the version and the smpl chunk.
struct SampleContext {
  Version version;
  uint32_t smplBytes = 0;
};

// Checks the tables' cross references the way a synth follows them: bag,
// generator and modulator indices, instrument and sample references.
// `chunks` are the nine sub-chunks in table order.
bool readHydra(ByteSource& source, const std::array<Chunk, 9>& chunks, SampleContext context,
               Hydra& hydra, Fault& fault);

}  // namespace sfman::soundfont
