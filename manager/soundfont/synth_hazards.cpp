// File shapes known to crash or hang a FluidSynth server. A manager must
// never hand a synth a file it knows the synth cannot take, so every device
// type refuses these, and the FluidSynth device's local check runs them
// before any load is sent. The next shape found is one more row.
#include <string>

#include "manager/soundfont/parts.h"

namespace sfman::soundfont {

namespace {

struct Hazard {
  bool (*matches)(Version version, const SampleRecord& sample);
  std::string (*reason)(Version version, const SampleRecord& sample);
};

std::string sampleLabel(const SampleRecord& sample) {
  return "sample " + std::to_string(sample.index) + " (" + sample.name + ")";
}

const Hazard kHazards[] = {
    // FluidSynth 2.3.1 decodes a sample flagged Ogg Vorbis in a version 2
    // file as if it were one of version 3 and segfaults on `load`.
    {[](Version version, const SampleRecord& sample) {
       return version.major == 2 && (sample.type & kCompressedSample) != 0;
     },
     [](Version version, const SampleRecord& sample) {
       return sampleLabel(sample) + " is Ogg Vorbis compressed, but the file says version 2." +
              std::to_string(version.minor) + "; FluidSynth crashes on it";
     }},
};

}  // namespace

std::string synthHazard(Version version, const SampleRecord& sample) {
  for (const Hazard& hazard : kHazards)
    if (hazard.matches(version, sample)) return hazard.reason(version, sample);
  return "";
}

}  // namespace sfman::soundfont
