// Any bytes as a SoundFont file: a result, never a crash, a success only
// with what a sound file must hold, and every reason and note one line of
// printable ASCII. Where the card device is built, a file the reader
// accepts is also turned into the card's records, as a load sends them to
// a card with 64 MB free.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "manager/soundfont/reader.h"
#ifdef SFMAN_EMUX_DEVICE
#include "manager/emux/patch_records.h"
#endif

namespace {

void checkPrintable(const std::string& text) {
  for (const char c : text)
    if (c < 0x20 || c > 0x7E) std::abort();
}

#ifdef SFMAN_EMUX_DEVICE
void cardRecords(sfman::ByteSource& source, const sfman::SoundFontLayout& layout) {
  sfman::emux::FontZones font;
  if (!sfman::emux::readFontZones(source, layout, font)) std::abort();  // all in memory
  const sfman::emux::LoadPlan plan = sfman::emux::planLoad(font, 1);
  if (plan.sampleBytes > (64u << 20)) return;  // refused before anything is built
  for (const sfman::emux::LoadStep& step : plan.steps) {
    const std::vector<uint8_t> record = step.isSample
                                            ? sfman::emux::sampleRecord(source, font, step.sample)
                                            : sfman::emux::voiceRecord(step.voice);
    if (record.size() < 16) std::abort();
  }
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sfman::MemorySource source(data, size);
  const sfman::SoundFontResult result = sfman::readSoundFont(source);
  for (const std::string& note : result.notes) checkPrintable(note);
  if (result.ok) {
    // 0 stands for a file without a version chunk.
    if (result.info.versionMajor != 0 && result.info.versionMajor != 2 &&
        result.info.versionMajor != 3)
      std::abort();
    // Only compressed samples take more memory than the file has bytes.
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.find("OggS") == std::string_view::npos && result.info.sampleBytes > size)
      std::abort();
    if (result.info.presetBanks.size() > result.info.presetCount) std::abort();
#ifdef SFMAN_EMUX_DEVICE
    cardRecords(source, result.info.layout);
#endif
  } else if ((result.code != 108 && result.code != 112) || result.chunk.empty()) {
    std::abort();
  } else {
    checkPrintable(result.describe());
  }
  return 0;
}
