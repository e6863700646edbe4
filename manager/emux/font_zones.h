// The parts of a SoundFont that a wavetable card is loaded from: each
// preset's and instrument's zones as their generator lists, the sample
// headers, and where the sample words lie. Read from a file the reader has
// already checked, at the places it found; what is still out of bounds
// here is left out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "manager/soundfont/byte_source.h"
#include "manager/soundfont/reader.h"

namespace sfman::emux {

struct Generator {
  uint16_t oper = 0;
  int16_t amount = 0;
};
using Zone = std::vector<Generator>;

struct PresetZones {
  uint16_t bank = 0;
  uint16_t program = 0;
  std::vector<Zone> zones;
};

struct SampleHeader {
  int32_t start = 0;  // in words from the start of smpl
  int32_t end = 0;
  int32_t startLoop = 0;
  int32_t endLoop = 0;
  int32_t sampleRate = 0;
  uint8_t originalPitch = 0;
  int8_t pitchCorrection = 0;
  uint16_t type = 0;
  // The words the card keeps for it (0 for one it does not: a ROM sample,
  // or one inside the one before), blank tail included, and the blank
  // words after its end that a sample played once loops in.
  int32_t words = 0;
  int32_t blankTail = 0;
};

struct FontZones {
  std::vector<PresetZones> presets;  // the terminal record left out
  std::vector<std::vector<Zone>> instruments;
  std::vector<SampleHeader> samples;
  uint64_t smplAt = 0;  // the sample words' file offset
  uint32_t smplBytes = 0;
};

// From the tables at the places the reader found them (its info's
// layout); false when they cannot be read.
bool readFontZones(ByteSource& source, const SoundFontLayout& layout, FontZones& font);

// The sample's words as the card takes them: its data, then zeros to its
// size. Words past smpl read as zeros.
std::vector<int16_t> sampleWords(ByteSource& source, const FontZones& font,
                                 const SampleHeader& sample);

}  // namespace sfman::emux
