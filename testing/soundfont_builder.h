// Writes small, valid SoundFont 2 files for the tests, and helps to break
// them in chosen ways.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bankvox::testing {

struct SoundFontFixture {
  std::string name = "Fixture Font";  // INFO/INAM
  bool withName = true;
  bool oddSizedName = false;  // INAM's size without its pad byte, as some writers leave it
  bool withVersion = true;    // INFO/ifil
  uint16_t versionMajor = 2;
  uint16_t versionMinor = 1;
  // More INFO sub-chunks after ifil, isng and INAM, in this order; `pad`
  // says whether an odd size gets its pad byte.
  struct InfoChunk {
    std::string id;
    std::vector<uint8_t> data;
    bool pad = true;
  };
  std::vector<InfoChunk> moreInfo;
  std::vector<uint16_t> presetBanks = {0};  // one preset for each entry
  // The first presets' names and programs; the rest are "Preset p" at
  // program p % 128.
  std::vector<std::string> presetNames;
  std::vector<uint16_t> presetPrograms;
  uint32_t sampleBytes = 64;       // smpl
  uint32_t sample24Bytes = 0;      // sm24; none when 0
  bool terminalGenerators = true;  // terminal records in pgen/pmod/igen/imod
  // Writers that leave out the pad byte after an odd-sized chunk.
  bool padOddChunks = true;
  uint32_t infoStrayBytes = 0;     // bytes after the last INFO sub-chunk, inside LIST INFO
  bool chunkBetweenLists = false;  // a JUNK chunk between LIST INFO and LIST sdta
  // Compressed samples: one Ogg stream each in smpl (after `sampleBytes`
  // plain bytes), whose last page says this many samples.
  std::vector<uint64_t> oggSamples;
  // More compressed sample records, the i-th from the first stream's start
  // to the end of the i-th of as many small end-of-stream pages after the
  // streams: as many distinct whole streams to look at as records.
  uint32_t overlappingSamples = 0;
  // Taken whole from a real file (see fixtureFrom): the LIST INFO chunk,
  // written instead of the one the fields above make, and compressed
  // samples, whose data go to smpl one after another and whose 46-byte
  // sample headers are kept but for their start and end.
  std::vector<uint8_t> infoList;
  struct CopiedSample {
    std::vector<uint8_t> header;
    std::vector<uint8_t> data;
  };
  std::vector<CopiedSample> copiedSamples;
};

std::vector<uint8_t> buildSoundFont(const SoundFontFixture& fixture);
// A small fixture that keeps the INFO list and the first `samples`
// compressed mono samples of a real SF3 file: the same kind of file, and
// real Ogg Vorbis streams that a synth decodes, in a fraction of the time
// the whole file takes. Empty copiedSamples when the file has none.
SoundFontFixture fixtureFrom(const std::string& sf3Path, size_t samples);
void writeSoundFont(const std::string& path, const SoundFontFixture& fixture);

// Offset of the first chunk with this id (at its id), or npos.
size_t findChunk(const std::vector<uint8_t>& bytes, const std::string& id);
void putU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);
void putU16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value);
// Sets the CRC-32 of the Ogg page at `page` to what its bytes give.
void setOggCrc(std::vector<uint8_t>& bytes, size_t page);

}  // namespace bankvox::testing
