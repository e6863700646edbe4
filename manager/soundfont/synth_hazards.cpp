// File shapes known to crash or hang a FluidSynth server. A manager must
// never hand a synth a file it knows the synth cannot take, so every device
// type refuses these, and the FluidSynth device's local check runs them
// before any load is sent. The next shape found is one more row.
#include <string>

#include "manager/soundfont/synth_hazards.h"

namespace sfman::soundfont {

namespace {

struct Hazard {
  bool (*matches)(const SampleContext& context, const SampleRecord& sample);
  std::string (*reason)(const SampleContext& context, const SampleRecord& sample);
};

std::string sampleLabel(const SampleRecord& sample) {
  return "sample " + std::to_string(sample.index) + " (" + sample.name + ")";
}

std::string versionText(const Version& version) {
  if (!version.stated) return "a file without a version chunk";
  return "a file that says version " + std::to_string(version.major) + "." +
         std::to_string(version.minor);
}

const Hazard kHazards[] = {
    // Only a version 3 file has its Ogg-flagged samples decoded one by one.
    // In any other the synth loads smpl as one block of 16-bit words, checks
    // an Ogg-flagged sample's offsets as the byte offsets they would be in
    // compressed data, and then reads the block at them as word indices:
    // an offset past the block's words reads past its end (every version
    // from 2.3 to 2.6 segfaults on `load`). Offsets that its own check
    // turns away (the sample dropped) or that stay within the words are
    // harmless: the sample is then played as the words it points at.
    {[](const SampleContext& context, const SampleRecord& sample) {
       if (context.version.major == 3 || (sample.type & kCompressedSample) == 0) return false;
       const bool kept =
           sample.end != 0 && sample.start < sample.end - 1 && sample.end - 1 <= context.smplBytes;
       return kept && sample.end > context.smplBytes / 2;
     },
     [](const SampleContext& context, const SampleRecord& sample) {
       return sampleLabel(sample) + " is flagged Ogg Vorbis in " + versionText(context.version) +
              ", where smpl is read as " + std::to_string(context.smplBytes / 2) +
              " 16-bit words, and its offsets " + std::to_string(sample.start) + "-" +
              std::to_string(sample.end) + " run past them; FluidSynth crashes on it";
     }},
};

}  // namespace

std::string synthHazard(const SampleContext& context, const SampleRecord& sample) {
  for (const Hazard& hazard : kHazards)
    if (hazard.matches(context, sample)) return hazard.reason(context, sample);
  return "";
}

}  // namespace sfman::soundfont
