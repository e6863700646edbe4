// Reads the structure of a SoundFont 2 file: its version, name, sample sizes
// and preset banks, without ever reading the sample data. Every structural
// fault is named by the chunk it was found in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "manager/byte_source.h"

namespace sfman {

struct SoundFontInfo {
  uint16_t versionMajor = 0;
  uint16_t versionMinor = 0;
  std::string name;          // INFO/INAM; empty when missing
  uint64_t sampleBytes = 0;  // smpl plus sm24
  uint32_t presetCount = 0;  // real presets, without the terminal record
  std::vector<uint16_t> presetBanks;  // distinct wBank values, rising
};

struct SoundFontResult {
  bool ok = false;
  int32_t code = 0;  // 108 for a broken structure, 112 for an unknown version
  std::string chunk;
  std::string reason;
  SoundFontInfo info;

  std::string describe() const { return chunk + ": " + reason; }
};

SoundFontResult readSoundFont(ByteSource& source);

}  // namespace sfman
