// Shapes of a sample header that crash or hang a synth, refused for every
// device before any server sees the file.
#pragma once

#include <string>

#include "manager/soundfont/hydra.h"

namespace sfman::soundfont {

// Shapes known to crash or hang a FluidSynth server: a refusal's text (after
// the chunk's description) for the first that `sample` has, else empty.
// Only samples that a synth keeps are asked about: not ROM ones, and none
// with sample type bits it does not know.
std::string synthHazard(const SampleContext& context, const SampleRecord& sample);

}  // namespace sfman::soundfont
