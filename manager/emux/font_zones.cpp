// The zones of a file the reader accepted, built bag by bag from the
// tables where the reader found them, as a synth follows the indices.
#include "manager/emux/font_zones.h"

#include <algorithm>
#include <array>

#include "manager/soundfont/hydra.h"
#include "manager/soundfont/riff_chunk.h"

namespace sfman::emux {

namespace {

// The tables and their indices, the sample types, the fields.
using namespace soundfont;

// Words after a sample's end that a sample played once loops in when the
// file leaves no other room.
constexpr int32_t kBlankWords = 48;

// The zones of header `h` of a header table whose bag index is at
// `bagField` in each `headerSize`-byte record.
struct HeaderTable {
  const std::vector<uint8_t>& headers;
  size_t headerSize;
  size_t bagField;
};

std::vector<Zone> zonesOf(const HeaderTable& table, size_t h, const std::vector<uint8_t>& bags,
                          const std::vector<uint8_t>& gens) {
  std::vector<Zone> zones;
  const size_t bagCount = bags.size() / 4;
  const size_t genCount = gens.size() / 4;
  const uint8_t* header = table.headers.data() + h * table.headerSize;
  const size_t firstBag = u16(header + table.bagField);
  const size_t endBag = u16(header + table.headerSize + table.bagField);
  for (size_t b = firstBag; b < endBag && b + 1 < bagCount; ++b) {
    const size_t firstGen = u16(bags.data() + b * 4);
    const size_t endGen = std::min<size_t>(u16(bags.data() + (b + 1) * 4), genCount);
    Zone zone;
    for (size_t g = firstGen; g < endGen; ++g) {
      const uint8_t* record = gens.data() + g * 4;
      zone.push_back({u16(record), static_cast<int16_t>(u16(record + 2))});
    }
    zones.push_back(std::move(zone));
  }
  return zones;
}

SampleHeader sampleHeader(const uint8_t* record) {
  SampleHeader sample;
  sample.start = static_cast<int32_t>(u32(record + 20));
  sample.end = static_cast<int32_t>(u32(record + 24));
  sample.startLoop = static_cast<int32_t>(u32(record + 28));
  sample.endLoop = static_cast<int32_t>(u32(record + 32));
  sample.sampleRate = static_cast<int32_t>(u32(record + 36));
  sample.originalPitch = record[40];
  sample.pitchCorrection = static_cast<int8_t>(record[41]);
  sample.type = u16(record + 44);
  return sample;
}

// What the card keeps of each sample: up to where the next one starts
// (the file's own blank tail), or its data and a blank tail of its own
// for the last one and for one that runs into the next.
void sizeSamples(std::vector<SampleHeader>& samples) {
  // In 64 bits: a file's offsets are 32-bit unsigned, their differences
  // any size.
  int64_t previousEnd = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    SampleHeader& sample = samples[i];
    const bool last = i + 1 == samples.size();
    const int64_t length = int64_t{sample.end} - sample.start;
    int64_t tail = last ? kBlankWords : int64_t{samples[i + 1].start} - sample.end;
    if (tail < 0 || tail > kBlankWords) tail = kBlankWords;
    sample.blankTail = static_cast<int32_t>(tail);
    int64_t words = 0;
    if (!(sample.type & kRomSample) && length >= 0 &&
        (sample.start >= previousEnd || sample.start == 0)) {
      words = last ? -1 : int64_t{samples[i + 1].start} - sample.start;
      if (words < length) words = length + kBlankWords;
    }
    sample.words = static_cast<int32_t>(std::min<int64_t>(words, INT32_MAX));
    previousEnd = sample.end;
  }
}

}  // namespace

bool readFontZones(ByteSource& source, const SoundFontLayout& layout, FontZones& font) {
  std::array<std::vector<uint8_t>, kTables.size()> data;
  for (size_t t = 0; t < data.size(); ++t) {
    data[t].resize(layout.tables[t].size);
    if (!source.read(layout.tables[t].at, data[t].size(), data[t].data())) return false;
  }
  font.smplAt = layout.smpl.at;
  font.smplBytes = layout.smpl.size;
  // Each table ends in a terminal record; a font without one loads nothing.
  const size_t presetSize = kTables[Phdr].recordSize, instrumentSize = kTables[Inst].recordSize,
               sampleSize = kTables[Shdr].recordSize;
  const size_t presets = std::max<size_t>(data[Phdr].size() / presetSize, 1) - 1;
  for (size_t p = 0; p < presets; ++p) {
    const uint8_t* header = data[Phdr].data() + p * presetSize;
    font.presets.push_back({u16(header + 22), u16(header + 20),
                            zonesOf({data[Phdr], presetSize, 24}, p, data[Pbag], data[Pgen])});
  }
  const size_t instruments = std::max<size_t>(data[Inst].size() / instrumentSize, 1) - 1;
  for (size_t i = 0; i < instruments; ++i)
    font.instruments.push_back(
        zonesOf({data[Inst], instrumentSize, 20}, i, data[Ibag], data[Igen]));
  const size_t samples = data[Shdr].size() / sampleSize;
  for (size_t s = 0; s + 1 < samples; ++s)
    font.samples.push_back(sampleHeader(data[Shdr].data() + s * sampleSize));
  sizeSamples(font.samples);
  return true;
}

std::vector<int16_t> sampleWords(ByteSource& source, const FontZones& font,
                                 const SampleHeader& sample) {
  std::vector<int16_t> words(static_cast<size_t>(std::max(sample.words, 0)), 0);
  const uint64_t smplWords = font.smplBytes / 2;
  const uint64_t start = static_cast<uint64_t>(std::max(sample.start, 0));
  const uint64_t end = std::min<uint64_t>(
      {static_cast<uint64_t>(std::max(sample.end, 0)), smplWords, start + words.size()});
  if (end <= start) return words;
  std::vector<uint8_t> bytes((end - start) * 2);
  if (!source.read(font.smplAt + start * 2, bytes.size(), bytes.data())) return words;
  for (size_t w = 0; w < bytes.size() / 2; ++w)
    words[w] = static_cast<int16_t>(u16(bytes.data() + w * 2));
  return words;
}

}  // namespace sfman::emux
