// The walk from presets to voice records on fonts built in memory: the
// merge rules a file of the peer's tests would not reach, and a font whose
// presets reach more zones than a card takes.
#include "manager/emux/patch_records.h"

#include <gtest/gtest.h>

namespace sfman::emux {
namespace {

constexpr uint16_t kKeyRange = 43, kInstrument = 41, kSampleId = 53, kPan = 17, kSampleModes = 54,
                   kRootKey = 58;

int16_t range(int low, int high) { return static_cast<int16_t>(high << 8 | low); }

// One preset of `presetZones` over one instrument of `instrumentZones`,
// one sample of 100 words.
FontZones font(std::vector<Zone> presetZones, std::vector<Zone> instrumentZones) {
  FontZones f;
  f.presets.push_back({0, 5, std::move(presetZones)});
  f.instruments.push_back(std::move(instrumentZones));
  SampleHeader sample;
  sample.end = 100;
  sample.endLoop = 90;
  sample.startLoop = 10;
  sample.sampleRate = 44100;
  sample.originalPitch = 60;
  sample.words = 148;
  sample.blankTail = 48;
  f.samples.push_back(sample);
  return f;
}

std::vector<soundfont_voice_info> voices(FontZones f, uint16_t bank = 0) {
  std::vector<soundfont_voice_info> out;
  for (const LoadStep& step : planLoad(f, bank).steps)
    if (!step.isSample) out.push_back(step.voice.info);
  return out;
}

TEST(PatchRecords, ZonesMergeAsASynthMergesThem) {
  const Zone toInstrument = {{kInstrument, 0}};
  const Zone sample = {{kSampleId, 0}};
  // The ranges of preset and instrument zone intersect.
  auto v = voices(font({{{kKeyRange, range(40, 80)}, {kInstrument, 0}}},
                       {{{kKeyRange, range(60, 100)}, {kSampleId, 0}}}));
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].low, 60);
  EXPECT_EQ(v[0].high, 80);
  // Ranges that do not meet make no voice.
  EXPECT_TRUE(voices(font({{{kKeyRange, range(0, 10)}, {kInstrument, 0}}},
                          {{{kKeyRange, range(60, 100)}, {kSampleId, 0}}}))
                  .empty());
  // An instrument's global zone is under each of its zones; a zone
  // without a sample after the first is no voice.
  v = voices(font({toInstrument}, {{{kPan, 500}}, sample, {{kPan, 100}}, sample}));
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].pan, 127);
  // A preset adds to the instrument's amounts; past the end is the end.
  v = voices(font({{{kPan, 300}, {kInstrument, 0}}}, {{{kPan, 400}, {kSampleId, 0}}}));
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].pan, 127);
  // Generators for instrument zones only are ignored in a preset zone.
  v = voices(font({{{kSampleModes, 1}, {kRootKey, 30}, {kInstrument, 0}}}, {sample}));
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].mode & SNDRV_SFNT_MODE_LOOPING, 0);
  EXPECT_EQ(v[0].root, 60);
  // A sample played once loops in its blank tail.
  EXPECT_EQ(v[0].loopstart, 100 + 8 - 10);
  EXPECT_EQ(v[0].loopend, 100 + 48 - 8 - 90);
}

TEST(PatchRecords, BanksAreTheFontsBankPlusTheirOwnAndKitsStayAt128) {
  FontZones f = font({{{kInstrument, 0}}}, {{{kSampleId, 0}}});
  f.presets.push_back({128, 0, {{{kInstrument, 0}}}});
  f.presets.push_back({100, 1, {{{kInstrument, 0}}}});
  const LoadPlan plan = planLoad(f, 30);
  std::vector<int> banks;
  for (const LoadStep& step : plan.steps)
    if (!step.isSample) banks.push_back(step.voice.header.bank);
  EXPECT_EQ(banks, (std::vector<int>{30, 128}));
  EXPECT_EQ(plan.skippedBanks, std::vector<uint16_t>{100});
  EXPECT_EQ(plan.sampleBytes, 148u * 2);
}

TEST(PatchRecords, PresetsThatReachMoreZonesThanACardTakesPlanNothing) {
  // 2,048 presets over one instrument of 1,024 zones: a file of some
  // kilobytes, two million voices.
  FontZones f = font({}, std::vector<Zone>(1024, Zone{{kSampleId, 0}}));
  f.presets.assign(2048, {0, 0, {{{kInstrument, 0}}}});
  const LoadPlan plan = planLoad(f, 1);
  EXPECT_EQ(plan.tooManyVoices, 2048u * 1024);
  EXPECT_TRUE(plan.steps.empty());
}

}  // namespace
}  // namespace sfman::emux
