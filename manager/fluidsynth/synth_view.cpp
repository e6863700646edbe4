// Walks the file the way FluidSynth's loader does, not as our reader does:
// lists where their sizes end, without pad bytes, INFO sub-chunks skipped
// by their sizes whatever their ids, the last 'ifil' standing, and the
// nine pdta tables in order. Nothing else is checked: the server judges the
// rest.
#include "manager/fluidsynth/synth_view.h"

#include <bitset>
#include <cstring>

#include "manager/soundfont/hydra.h"
#include "manager/soundfont/riff_chunk.h"
#include "manager/soundfont/synth_hazards.h"

namespace sfman {

using namespace soundfont;

namespace {

class Walk {
 public:
  explicit Walk(ByteSource& source) : source_(source) {}

  bool header(uint64_t at, Chunk& chunk) {
    uint8_t raw[8];
    if (at > source_.size() || source_.size() - at < 8 || !source_.read(at, 8, raw)) return false;
    chunk.id.assign(reinterpret_cast<const char*>(raw), 4);
    chunk.size = u32(raw + 4);
    chunk.at = at;
    return chunk.size <= source_.size() - at - 8;
  }

  // The LIST of this type at `at`; `next` is where a synth reads on.
  bool list(uint64_t at, const char* type, Chunk& chunk, uint64_t& next) {
    uint8_t form[4];
    if (!header(at, chunk) || chunk.id != "LIST" || chunk.size < 4 ||
        !source_.read(at + 8, 4, form) || std::memcmp(form, type, 4) != 0)
      return false;
    next = chunk.end();
    return true;
  }

  bool run(SynthView& view) {
    uint8_t head[12];
    if (!source_.read(0, sizeof head, head) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "sfbk", 4) != 0)
      return false;
    Chunk info, samples, presets;
    uint64_t at = 0;
    if (!list(12, "INFO", info, at) || !readVersion(info, view) || !list(at, "sdta", samples, at) ||
        !list(at, "pdta", presets, at))
      return false;
    Chunk smpl;
    if (samples.size >= 12 && header(samples.data() + 4, smpl) && smpl.id == "smpl")
      context_.smplBytes = smpl.size;
    view.info.sampleBytes = context_.smplBytes;
    return readTables(presets, view);
  }

 private:
  bool readVersion(const Chunk& info, SynthView& view) {
    for (uint64_t at = info.data() + 4; at < info.end();) {
      Chunk chunk;
      // Where the walk goes wrong the synth refuses the file; the version
      // read so far is all the crash check needs.
      if (!header(at, chunk) || chunk.end() > info.end()) break;
      uint8_t raw[4];
      if (chunk.id == "ifil" && chunk.size == 4 && source_.read(chunk.data(), 4, raw))
        context_.version = {u16(raw), u16(raw + 2), true};
      at = chunk.end();
    }
    view.info.versionMajor = context_.version.major;
    view.info.versionMinor = context_.version.minor;
    // A version the synth does not play is its refusal; ours says so.
    return !context_.version.stated || context_.version.major == 2 || context_.version.major == 3;
  }

  bool readTables(const Chunk& presets, SynthView& view) {
    std::array<Chunk, kTables.size()> chunks;
    uint64_t at = presets.data() + 4;
    for (size_t t = 0; t < kTables.size(); ++t) {
      if (!header(at, chunks[t]) || chunks[t].id != kTables[t].id ||
          chunks[t].size % kTables[t].recordSize != 0)
        return false;
      at = chunks[t].end();
    }
    Records headers(source_, chunks[Phdr], 38);
    if (headers.count() == 0) return false;
    std::bitset<65536> banks;
    for (uint32_t r = 0; r + 1 < headers.count(); ++r) {
      const uint8_t* record = headers.at(r);
      if (!record) return false;
      banks.set(u16(record + 22));
    }
    view.info.presetCount = headers.count() - 1;
    for (size_t b = 0; b < banks.size(); ++b)
      if (banks[b]) view.info.presetBanks.push_back(static_cast<uint16_t>(b));
    Records samples(source_, chunks[Shdr], 46);
    for (uint32_t s = 0; s + 1 < samples.count(); ++s) {
      const uint8_t* record = samples.at(s);
      if (!record) return false;
      const SampleRecord sample = sampleRecord(record, s);
      if ((sample.type & kRomSample) || (sample.type & ~kKnownSampleTypes)) continue;
      view.hazard = synthHazard(context_, sample);
      if (!view.hazard.empty()) {
        view.hazard = "LIST pdta: " + describeChunk(chunks[Shdr]) + ": " + view.hazard;
        return true;
      }
    }
    return true;
  }

  ByteSource& source_;
  SampleContext context_;
};

}  // namespace

SynthView viewAsSynth(ByteSource& source) {
  SynthView view;
  view.found = Walk(source).run(view);
  if (!view.found) view.info = SoundFontInfo{};
  return view;
}

}  // namespace sfman
