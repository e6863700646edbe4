/*
 * Builds SoundFont images in memory, damages some of them and checks what readSoundFont reports.
 * The accepted files pin the figures in SoundFontInfo; the refused ones pin the result code or the
 * chunk blamed, but not the wording of the reason. Damage is done to the finished bytes, mostly at
 * offsets found by chunk id, so the cases depend on the layout the builder writes. One test reads
 * installed fonts from disk and is skipped where one is absent.
 */
#include "manager/soundfont_reader.h"

#include <gtest/gtest.h>

#include <functional>

#include "testing/soundfont_builder.h"
#include "testing/temp_dir.h"

namespace sfman {
namespace {

using bankvox::testing::buildSoundFont;
using bankvox::testing::findChunk;
using bankvox::testing::putU16;
using bankvox::testing::putU32;
using bankvox::testing::SoundFontFixture;
using Bytes = std::vector<uint8_t>;

SoundFontResult read(const Bytes& bytes) {
  MemorySource source(bytes);
  return readSoundFont(source);
}

TEST(SoundFontReader, ReadsNameVersionSampleSizesAndPresetBanks) {
  SoundFontFixture fixture;
  fixture.name = "Oddly";
  fixture.oddSizedName = true;  // "Oddly\0" and a pad byte outside the chunk
  // Unsorted and with 8 twice: five presets but four distinct banks, expected back in rising
  // order.
  fixture.presetBanks = {0, 8, 128, 8, 9};
  fixture.sampleBytes = 1001;
  fixture.sample24Bytes = 501;
  fixture.versionMajor = 3;
  const SoundFontResult result = read(buildSoundFont(fixture));
  ASSERT_TRUE(result.ok) << result.describe();
  EXPECT_EQ(result.info.name, "Oddly");
  EXPECT_EQ(result.info.versionMajor, 3);
  // 1001 bytes of smpl plus 501 of sm24. The first size is odd, so sm24 is reached only by
  // stepping over a pad byte.
  EXPECT_EQ(result.info.sampleBytes, 1502u);
  EXPECT_EQ(result.info.presetCount, 5u);
  EXPECT_EQ(result.info.presetBanks, (std::vector<uint16_t>{0, 8, 9, 128}));
}

TEST(SoundFontReader, ToleratesWhatPlayersTolerate) {
  SoundFontFixture noName;
  noName.withName = false;
  noName.terminalGenerators = false;
  SoundFontResult result = read(buildSoundFont(noName));
  ASSERT_TRUE(result.ok) << result.describe();
  EXPECT_EQ(result.info.name, "");

  Bytes bytes = buildSoundFont(SoundFontFixture{});
  const size_t isng = findChunk(bytes, "isng");
  // The id becomes Zsng, which the reader passes over once its length is within the limit.
  bytes[isng] = 'Z';  // an INFO chunk nobody knows
  const size_t inam = findChunk(bytes, "INAM");
  // "Fixture Font", its zero and a pad, both overwritten: no terminating zero.
  bytes[inam + 8 + 12] = '!';
  bytes[inam + 8 + 13] = '!';
  result = read(bytes);
  ASSERT_TRUE(result.ok) << result.describe();
  // All 14 bytes of the chunk are now text, so the name ends where the chunk does.
  EXPECT_EQ(result.info.name, "Fixture Font!!");
}

struct Broken {
  const char* label;
  std::function<void(Bytes&)> damage;
  int32_t code;
  const char* chunk;
};

// Only the size field, 4 bytes after the id, changes. The data stays as it was, so a reader that
// went on would look for the next chunk in the wrong place.
void patchSize(Bytes& b, const char* id, uint32_t size) { putU32(b, findChunk(b, id) + 4, size); }
void rename(Bytes& b, const char* from, const char* to) {
  const size_t at = findChunk(b, from);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(to[i]);
}
// The record r of the table `id` starts here.
size_t record(const Bytes& b, const char* id, size_t size, size_t r) {
  // The 8 bytes are the chunk header: record 1 of phdr starts 8 + 38 = 46 bytes after the id.
  return findChunk(b, id) + 8 + r * size;
}

TEST(SoundFontReader, RejectsStructuralFaultsNamingTheChunk) {
  // The chunk blamed follows from where the walk stops. INFO renamed to sdta is itself blamed, as
  // a list out of order. pdta renamed to xdta is skipped as an unknown list, so pdta is missing at
  // the end. For pmod renamed to pgen the blame falls on the id expected, not the one found.
  const Broken cases[] = {
      {"empty", [](Bytes& b) { b.clear(); }, 108, "RIFF"},
      {"random", [](Bytes& b) { for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 131 + 7); }, 108, "RIFF"},
      {"not sfbk", [](Bytes& b) { rename(b, "sfbk", "WAVE"); }, 108, "RIFF"},
      {"truncated", [](Bytes& b) { b.resize(b.size() / 2); }, 108, "RIFF"},
      {"RIFF size all ones", [](Bytes& b) { putU32(b, 4, 0xFFFFFFFFu); }, 108, "RIFF"},
      {"chunk past its parent", [](Bytes& b) { patchSize(b, "smpl", 0x7FFFFFF0u); }, 108, "smpl"},
      {"lists out of order", [](Bytes& b) { rename(b, "INFO", "sdta"); }, 108, "sdta"},
      {"pdta missing", [](Bytes& b) { rename(b, "pdta", "xdta"); }, 108, "pdta"},
      {"ifil missing", [](Bytes& b) { rename(b, "ifil", "xfil"); }, 108, "ifil"},
      {"ifil wrong size", [](Bytes& b) { patchSize(b, "ifil", 2); }, 108, "ifil"},
      {"version 1", [](Bytes& b) { putU16(b, findChunk(b, "ifil") + 8, 1); }, 112, "ifil"},
      {"version 4", [](Bytes& b) { putU16(b, findChunk(b, "ifil") + 8, 4); }, 112, "ifil"},
      {"pdta out of order", [](Bytes& b) { rename(b, "pmod", "pgen"); }, 108, "pmod"},
      {"record size", [](Bytes& b) { patchSize(b, "pbag", 6); }, 108, "pbag"},
      {"shdr record size", [](Bytes& b) { patchSize(b, "shdr", 47); }, 108, "shdr"},
      {"bag index backwards",
       [](Bytes& b) {
         // Preset 0 now starts at bag 1 and preset 1 at bag 0, so the index falls at record 1.
         putU16(b, record(b, "phdr", 38, 0) + 24, 1);
         putU16(b, record(b, "phdr", 38, 1) + 24, 0);
       },
       108, "phdr"},
      {"bag index past its table", [](Bytes& b) { putU16(b, record(b, "phdr", 38, 2) + 24, 9); }, 108, "phdr"},
      {"generator index past its table", [](Bytes& b) { putU16(b, record(b, "ibag", 4, 1), 7); }, 108, "ibag"},
      {"instrument bag past its table", [](Bytes& b) { putU16(b, record(b, "inst", 22, 1) + 20, 5); }, 108, "inst"},
  };
  SoundFontFixture two;
  // Two presets give phdr three records, so the cases can edit records 0 and 1 and the terminal
  // record 2.
  two.presetBanks = {0, 1};
  for (const Broken& c : cases) {
    Bytes bytes = buildSoundFont(two);
    c.damage(bytes);
    const SoundFontResult result = read(bytes);
    EXPECT_FALSE(result.ok) << c.label;
    EXPECT_EQ(result.code, c.code) << c.label << ": " << result.describe();
    EXPECT_EQ(result.chunk, c.chunk) << c.label << ": " << result.describe();
    EXPECT_FALSE(result.reason.empty()) << c.label;
  }
}

TEST(SoundFontReader, RejectsTablesWithoutARealRecordAndOverlongStrings) {
  SoundFontFixture noPresets;
  // Leaves phdr with its terminal record alone, one short of the two required.
  noPresets.presetBanks = {};
  EXPECT_EQ(read(buildSoundFont(noPresets)).chunk, "phdr");
  SoundFontFixture longName;
  longName.name = std::string(300, 'n');
  const SoundFontResult result = read(buildSoundFont(longName));
  EXPECT_EQ(result.code, 108);
  EXPECT_EQ(result.chunk, "INAM");
}

TEST(SoundFontReader, HandlesTheLargestPresetTable) {
  SoundFontFixture many;
  // With the terminal record phdr holds 65536 records, a count that no longer fits 16 bits. The
  // banks cycle through 0 to 128, which makes 129 distinct values.
  many.presetBanks.resize(65535);
  for (size_t i = 0; i < many.presetBanks.size(); ++i)
    many.presetBanks[i] = static_cast<uint16_t>(i % 129);
  const SoundFontResult result = read(buildSoundFont(many));
  ASSERT_TRUE(result.ok) << result.describe();
  EXPECT_EQ(result.info.presetCount, 65535u);
  EXPECT_EQ(result.info.presetBanks.size(), 129u);
}

struct RealFont {
  const char* path;
  const char* name;
  uint64_t sampleBytes;
  // Compared element by element with presetBanks, so these must be listed rising and without
  // repeats.
  std::vector<uint16_t> banks;
};

TEST(SoundFontReader, ReadsDebiansSoundFonts) {
  const RealFont fonts[] = {
      {"/usr/share/sounds/sf2/TimGM6mb.sf2", "TimGM6mb1.sf2", 5764336, {0, 128}},
      {"/usr/share/sounds/sf2/FluidR3_GM.sf2", "Fluid R3 GM", 148196112, {0, 8, 9, 16, 128}},
  };
  for (const RealFont& font : fonts) {
    if (!bankvox::testing::fileExists(font.path)) GTEST_SKIP() << font.path << " is not installed";
    FileSource source(font.path);
    const SoundFontResult result = readSoundFont(source);
    // Stops at a refused font, because a refusal clears info and the comparisons below would only
    // add noise.
    ASSERT_TRUE(result.ok) << result.describe();
    EXPECT_EQ(result.info.name, font.name);
    EXPECT_EQ(result.info.sampleBytes, font.sampleBytes);
    EXPECT_EQ(result.info.presetBanks, font.banks);
  }
}

}  // namespace
}  // namespace sfman
