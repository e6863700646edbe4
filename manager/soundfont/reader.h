// Reads the structure of a SoundFont 2 (or 3) file: its version, name,
// sample memory and preset banks, without ever reading the sample data.
// It accepts what a synth plays and refuses what a synth refuses or would
// misread; every refusal names the list, the chunk, its offset and size.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "manager/soundfont/byte_source.h"

namespace sfman {

// A preset as its header names it: what a MIDI player selects it by
// within the font, and its name as its bytes, up to the first zero.
struct PresetHeader {
  uint16_t bank = 0;
  uint16_t program = 0;
  std::string name;

  bool operator==(const PresetHeader&) const = default;
};

// Where a file's parts lie, for a device that sends its samples and zones
// itself: the smpl chunk's data, and each pdta table's in the file's order
// (phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr).
struct SoundFontLayout {
  struct Span {
    uint64_t at = 0;  // the data's offset
    uint32_t size = 0;
  };
  Span smpl;
  std::array<Span, 9> tables;
};

struct SoundFontInfo {
  uint16_t versionMajor = 0;
  uint16_t versionMinor = 0;
  bool hasName = false;
  std::string name;                   // INFO/INAM as its bytes, up to the first zero
  uint64_t sampleBytes = 0;           // the memory the samples take once loaded
  uint32_t presetCount = 0;           // real presets, without the terminal record
  std::vector<uint16_t> presetBanks;  // distinct wBank values, rising
  std::vector<PresetHeader> presets;  // in the file's order, when asked for
  SoundFontLayout layout;
};

struct SoundFontResult {
  bool ok = false;
  int32_t code = 0;    // 108 for a broken structure, 112 for an unknown version
  std::string chunk;   // the chunk found at fault
  std::string reason;  // one line of printable ASCII
  SoundFontInfo info;
  // What was tolerated, one printable line each.
  std::vector<std::string> notes;

  // The reason names the chunk; the id stands in it once.
  std::string describe() const { return reason; }
};

// What a read gathers beyond the checks and the figures a load needs.
struct ReadOptions {
  bool presets = false;  // every preset's header (SoundFontInfo::presets)
};

SoundFontResult readSoundFont(ByteSource& source, ReadOptions options = {});

}  // namespace sfman
