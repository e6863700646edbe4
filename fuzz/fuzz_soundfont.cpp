// Any bytes as a SoundFont file: a result, never a crash, and a success
// only with what a sound file must hold.
#include <cstdint>
#include <cstdlib>

#include "manager/soundfont_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sfman::MemorySource source(data, size);
  const sfman::SoundFontResult result = sfman::readSoundFont(source);
  if (result.ok) {
    if (result.info.versionMajor != 2 && result.info.versionMajor != 3) std::abort();
    if (result.info.sampleBytes > size) std::abort();
    if (result.info.presetBanks.size() > result.info.presetCount) std::abort();
  } else if ((result.code != 108 && result.code != 112) || result.chunk.empty()) {
    std::abort();
  }
  return 0;
}
