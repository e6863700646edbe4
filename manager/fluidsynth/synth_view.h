// A file as FluidSynth walks it, for a file our reader refuses: where its
// preset banks are and whether it would crash the synth. A server is then
// handed what it may judge for itself, and nothing it would die of.
#pragma once

#include <string>

#include "manager/soundfont/byte_source.h"
#include "manager/soundfont/reader.h"

namespace sfman {

struct SynthView {
  // The lists and the nine tables stand where a synth looks for them, so
  // that the preset banks are known.
  bool found = false;
  std::string hazard;  // a crash shape's line, or empty
  SoundFontInfo info;  // version, smpl's size and the preset banks; no name
};

SynthView viewAsSynth(ByteSource& source);

}  // namespace sfman
