// The SoundFont reader: real files from the page cache, and generated ones
// up to the largest preset table the format allows.
#include <benchmark/benchmark.h>

#include "manager/soundfont/reader.h"
#include "testing/soundfont_builder.h"
#include "testing/temp_dir.h"

namespace {

// Times readSoundFont on installed files and on fonts generated in memory. A file that is not
// there ends its benchmark with a message instead of a time. Each round makes its source anew, so
// that cost is part of the result.
void readFile(benchmark::State& state, const char* path) {
  if (!bankvox::testing::fileExists(path)) {
    state.SkipWithError("SoundFont not installed");
    return;
  }
  for (auto _ : state) {
    sfman::FileSource source(path);
    benchmark::DoNotOptimize(sfman::readSoundFont(source));
  }
}
BENCHMARK_CAPTURE(readFile, FluidR3_GM, "/usr/share/sounds/sf2/FluidR3_GM.sf2");
BENCHMARK_CAPTURE(readFile, TimGM6mb, "/usr/share/sounds/sf2/TimGM6mb.sf2");

void readPresets(benchmark::State& state) {
  bankvox::testing::SoundFontFixture fixture;
  fixture.presetBanks.resize(static_cast<size_t>(state.range(0)));
  // Banks run from 0 to 128 and start again, so preset 129 is back in bank 0.
  for (size_t i = 0; i < fixture.presetBanks.size(); ++i)
    fixture.presetBanks[i] = static_cast<uint16_t>(i % 129);
  // Built before the loop, which leaves the generation out of the time.
  const std::vector<uint8_t> bytes = bankvox::testing::buildSoundFont(fixture);
  for (auto _ : state) {
    sfman::MemorySource source(bytes);
    benchmark::DoNotOptimize(sfman::readSoundFont(source));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(readPresets)->RangeMultiplier(4)->Range(256, 65535)->Complexity(benchmark::oN);

}  // namespace
