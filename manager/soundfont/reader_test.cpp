// The reader against built files, broken ones and Debian's SoundFonts:
// each check's verdict and its line.
#include "manager/soundfont/reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <iostream>

#include "manager/soundfont/ogg_crc.h"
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

// Goes with the default ReadOptions, so a result from here carries no preset headers. A test that
// wants them builds its own source and calls readSoundFont directly, as the next test does.
SoundFontResult read(const Bytes& bytes) {
  MemorySource source(bytes);
  return readSoundFont(source);
}

// The five presets use banks 0, 8, 128, 8 and 9: the count keeps the repeat and gives 5, while the
// bank list drops it and is sorted to 0, 8, 9, 128. The sample memory is the sum of both sample
// chunks, 1001 + 501 = 1502 bytes, without any pad byte.
TEST(SoundFontReader, ReadsNameVersionSampleSizesAndPresetBanks) {
  SoundFontFixture fixture;
  fixture.name = "Oddly";
  fixture.oddSizedName = true;  // "Oddly\0" and a pad byte outside the chunk
  fixture.presetBanks = {0, 8, 128, 8, 9};
  fixture.sampleBytes = 1001;
  fixture.sample24Bytes = 501;
  fixture.versionMajor = 3;
  const SoundFontResult result = read(buildSoundFont(fixture));
  ASSERT_TRUE(result.ok) << result.describe();
  EXPECT_EQ(result.info.name, "Oddly");
  EXPECT_EQ(result.info.versionMajor, 3);
  EXPECT_EQ(result.info.sampleBytes, 1502u);
  EXPECT_EQ(result.info.presetCount, 5u);
  EXPECT_EQ(result.info.presetBanks, (std::vector<uint16_t>{0, 8, 9, 128}));
  // Each preset's header only when asked for, in the file's order.
  EXPECT_TRUE(result.info.presets.empty());
  const std::vector<uint8_t> bytes = buildSoundFont(fixture);
  MemorySource source(bytes);
  // The same bytes read with the option on. Entry 2 is the third preset as written, bank 128, so
  // the headers keep the file's order although the bank list is sorted.
  const SoundFontResult withPresets = readSoundFont(source, {.presets = true});
  ASSERT_EQ(withPresets.info.presets.size(), 5u);
  EXPECT_EQ(withPresets.info.presets[2], (PresetHeader{128, 2, "Preset 2"}));
}

// Leaves out the name chunk and the terminal generators first, then damages an otherwise good INFO
// list. Only the verdict and the name are checked here; the notes that go with tolerated shapes
// are checked in the tables further down.
TEST(SoundFontReader, ToleratesWhatPlayersTolerate) {
  SoundFontFixture noName;
  noName.withName = false;
  noName.terminalGenerators = false;
  SoundFontResult result = read(buildSoundFont(noName));
  ASSERT_TRUE(result.ok) << result.describe();
  EXPECT_EQ(result.info.name, "");

  Bytes bytes = buildSoundFont(SoundFontFixture{});
  const size_t isng = findChunk(bytes, "isng");
  bytes[isng] = 'Z';  // an INFO chunk nobody knows
  // The chunk's data starts 8 bytes past its id, after the id and the size. The twelve letters
  // fill data bytes 0 to 11, so 12 and 13 are the zero and the pad. With both overwritten nothing
  // ends the string but the chunk's size, and the name comes out 14 bytes long.
  const size_t inam = findChunk(bytes, "INAM");
  // "Fixture Font", its zero and a pad, both overwritten: no terminating zero.
  bytes[inam + 8 + 12] = '!';
  bytes[inam + 8 + 13] = '!';
  result = read(bytes);
  ASSERT_TRUE(result.ok) << result.describe();
  EXPECT_EQ(result.info.name, "Fixture Font!!");
}

// One kind of damage and the verdict it must give. The damage edits a freshly built file in place,
// and chunk is compared whole with the result's, so a list is written with its prefix, as in "LIST
// pdta".
struct Broken {
  const char* label;
  std::function<void(Bytes&)> damage;
  int32_t code;
  const char* chunk;
};

// Overwrites the size field, 4 bytes past the id, and moves no data, so a wrong size makes the
// reader look for the next header in the wrong place. It suits chunks only: findChunk on a list
// type such as "pdta" gives the type's offset, and the list's size lies 4 bytes before that.
void patchSize(Bytes& b, const char* id, uint32_t size) { putU32(b, findChunk(b, id) + 4, size); }
// Replaces the four bytes of an id or of a list type and leaves the size and data alone. `to`
// needs at least four characters.
void rename(Bytes& b, const char* from, const char* to) {
  const size_t at = findChunk(b, from);
  for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(to[i]);
}
// The record r of the table `id` starts here.
size_t record(const Bytes& b, const char* id, size_t size, size_t r) {
  // The 8 skips the chunk's id and size. The caller passes the record size of the table: 38 for
  // phdr, 4 for pbag, ibag, pgen and igen, 22 for inst, 46 for shdr. r may also be the terminal
  // record, which comes after the real ones.
  return findChunk(b, id) + 8 + r * size;
}

TEST(SoundFontReader, RejectsStructuralFaultsNamingTheChunk) {
  // Each entry breaks one thing in a file with two presets. Where a pdta table is replaced by
  // another known one, as when pmod becomes pgen, the chunk named is the one that was due at that
  // place. An unsupported version is the only fault here with code 112; the others give 108.
  const Broken cases[] = {
      {"empty", [](Bytes& b) { b.clear(); }, 108, "RIFF"},
      {"random",
       [](Bytes& b) {
         // A fixed pattern rather than real randomness, so a failure repeats. The first byte is 7
         // and not 'R', which already rules out a RIFF header.
         for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 131 + 7);
       },
       108, "RIFF"},
      {"not sfbk", [](Bytes& b) { rename(b, "sfbk", "WAVE"); }, 108, "RIFF"},
      {"truncated", [](Bytes& b) { b.resize(b.size() / 2); }, 108, "RIFF"},
      {"RIFF size all ones", [](Bytes& b) { putU32(b, 4, 0xFFFFFFFFu); }, 108, "RIFF"},
      {"chunk past its parent", [](Bytes& b) { patchSize(b, "smpl", 0x7FFFFFF0u); }, 108, "smpl"},
      {"lists out of order", [](Bytes& b) { rename(b, "INFO", "sdta"); }, 108, "LIST INFO"},
      {"pdta missing", [](Bytes& b) { rename(b, "pdta", "xdta"); }, 108, "LIST pdta"},
      {"ifil wrong size", [](Bytes& b) { patchSize(b, "ifil", 2); }, 108, "ifil"},
      {"version 1", [](Bytes& b) { putU16(b, findChunk(b, "ifil") + 8, 1); }, 112, "ifil"},
      {"version 4", [](Bytes& b) { putU16(b, findChunk(b, "ifil") + 8, 4); }, 112, "ifil"},
      {"pdta out of order", [](Bytes& b) { rename(b, "pmod", "pgen"); }, 108, "pmod"},
      {"record size", [](Bytes& b) { patchSize(b, "pbag", 6); }, 108, "pbag"},
      {"shdr record size", [](Bytes& b) { patchSize(b, "shdr", 47); }, 108, "shdr"},
      {"bag index backwards",
       [](Bytes& b) {
         // The bag index is at byte 24 of a preset header, after the 20-byte name, the program and
         // the bank. The three indices 0, 1, 2 become 1, 0, 2, so the first preset's zones would
         // run from 1 back to 0.
         putU16(b, record(b, "phdr", 38, 0) + 24, 1);
         putU16(b, record(b, "phdr", 38, 1) + 24, 0);
       },
       108, "phdr"},
      {"bag index past its table", [](Bytes& b) { putU16(b, record(b, "phdr", 38, 2) + 24, 9); },
       108, "phdr"},
      {"generator index past its table", [](Bytes& b) { putU16(b, record(b, "ibag", 4, 1), 7); },
       108, "ibag"},
      {"instrument bag past its table",
       [](Bytes& b) { putU16(b, record(b, "inst", 22, 1) + 20, 5); }, 108, "inst"},
  };
  // Two presets give phdr three records: 0 and 1 are real and 2 is the terminal one. The cases
  // above count on this, for instance when they set record 2's bag index to 9, far past the three
  // records of pbag.
  SoundFontFixture two;
  two.presetBanks = {0, 1};
  for (const Broken& c : cases) {
    // Built anew for each case, since the damage changes the bytes in place and must not carry
    // over to the next one.
    Bytes bytes = buildSoundFont(two);
    c.damage(bytes);
    const SoundFontResult result = read(bytes);
    // EXPECT and not ASSERT, so one wrong verdict does not hide those of the remaining cases; the
    // label tells which case failed.
    EXPECT_FALSE(result.ok) << c.label;
    EXPECT_EQ(result.code, c.code) << c.label << ": " << result.describe();
    EXPECT_EQ(result.chunk, c.chunk) << c.label << ": " << result.describe();
    EXPECT_FALSE(result.reason.empty()) << c.label;
  }
}

// One fixture a rule: the shapes real writers produce, and the damage a
// synth refuses or would misread.
struct Shape {
  // Printed with each failed check, as the table rows have no other name at run time.
  const char* label;
  SoundFontFixture fixture;
  // Applied after the file is built. Sizes and checksums that the change upsets stay wrong unless
  // the change itself puts them right.
  std::function<void(Bytes&)> change;
  bool accepted;
  uint64_t sampleBytes;  // when accepted
  const char* chunk;     // when refused: the chunk named at fault
  // Searched for in the joined notes of an accepted file, or in the reason of a refused one. An
  // empty string is found in any text, so "" checks nothing; it does not demand that there are no
  // notes.
  const char* note;      // a note or reason that must be there, or ""
};

// 1001 bytes make smpl odd, so RIFF wants a pad byte after it. With pad false that byte is left
// out, and the sdta list, 4 + 8 + 1001 = 1013 bytes, is odd and unpadded too.
SoundFontFixture withOddSamples(bool pad) {
  SoundFontFixture f;
  f.sampleBytes = 1001;
  f.padOddChunks = pad;
  return f;
}

// A version 3 file with 10 bytes of plain data at the start of smpl and one Ogg stream for each
// length after them. A length is the last page's granule position, which a decoder takes as the
// sample count, so the expected memory is 10 + 2 bytes for each decoded sample: 10 + 2 * 1501 for
// 1000 and 501.
SoundFontFixture compressed(std::vector<uint64_t> lengths) {
  SoundFontFixture f;
  f.versionMajor = 3;
  f.sampleBytes = 10;
  f.oggSamples = std::move(lengths);
  return f;
}

// Leaves bytes at the end of LIST INFO that are too few for a chunk header, which takes 8. The
// cases use 1 and 7, the two ends of that range.
SoundFontFixture strayInfo(uint32_t bytes) {
  SoundFontFixture f;
  f.infoStrayBytes = bytes;
  return f;
}

// The offset of the last Ogg page in the file.
size_t lastOggPage(const Bytes& b) {
  // The index is tested before it is lowered, so it reaches 0 without wrapping round, and the
  // first one tried is size - 5, which keeps b[i + 3] inside the file. The file must hold at least
  // 4 bytes, or the unsigned subtraction wraps.
  for (size_t i = b.size() - 4; i-- > 0;)
    if (b[i] == 'O' && b[i + 1] == 'g' && b[i + 2] == 'g' && b[i + 3] == 'S') return i;
  // No page was found. 0 is also the offset of the RIFF header, so callers must use a fixture that
  // holds a stream, or they would change that header instead.
  return 0;
}

// For shapes whose whole point is in the fixture, so that each row can be run the same way.
void nothing(Bytes&) {}

// With pad bytes smpl is 64 bytes, an even size that needs none; without them it keeps its odd
// 1001. The two cases that book sm24 expect 64 + 32 = 96 and 1001 + 32 = 1033 bytes.
SoundFontFixture withSm24(uint32_t bytes, bool pad = true) {
  SoundFontFixture f = withOddSamples(pad);
  if (pad) f.sampleBytes = 64;
  f.sample24Bytes = bytes;
  return f;
}

// The SF3 fixture as a version 2 file claims it.
SoundFontFixture compressedInVersion2() {
  // One stream of 1000 samples, still flagged as Ogg in its sample header; only the version
  // differs. A version 2 synth takes smpl as 16-bit words, so the byte offsets of the stream are
  // read as word offsets.
  SoundFontFixture f = compressed({1000});
  f.versionMajor = 2;
  return f;
}

// Leaves the sample headers in place while smpl has no data. The case that uses it gives sample 0
// an end of 10, so that a sample asks for data that is not there.
SoundFontFixture noSamples() {
  SoundFontFixture f;
  f.sampleBytes = 0;
  return f;
}

// The type is the last two bytes of a 46-byte sample header, at 44. Of its bits, 0x10 marks Ogg
// Vorbis and 0x8000 a ROM sample; 0x01 is mono. Thus 0x11 is a compressed mono sample and 0x8011
// one in ROM.
void sampleType(Bytes& b, uint16_t type) { putU16(b, record(b, "shdr", 46, 0) + 44, type); }

TEST(SoundFontReader, EveryShapeGetsTheVerdictASynthGives) {
  SoundFontFixture two;
  two.presetBanks = {0, 1};
  SoundFontFixture oddName;
  oddName.name = "Odds";  // five bytes with its zero
  oddName.oddSizedName = true;
  SoundFontFixture between;
  between.chunkBetweenLists = true;
  SoundFontFixture sm24;
  // One byte for each 16-bit word of the fixture's 64 bytes of smpl, the size at which sm24
  // counts: 64 + 32 = 96. When its size is patched to 4000 it runs past sdta and only the 64
  // remain.
  sm24.sample24Bytes = 32;
  SoundFontFixture empty;
  // phdr then holds just its terminal record. The file is still accepted, with a note.
  empty.presetBanks = {};
  // The offsets in the texts follow from the layout. The RIFF header takes 12 bytes, the header
  // and type of LIST INFO 12 more and ifil 12, so isng is at 36. Cutting smpl from 64 to 40 bytes
  // leaves 24 that are ignored. An id with a line feed is shown as \x0a; in pdta the blame goes to
  // the table before it, pbag, whose size led to that header.
  const Shape shapes[] = {
      {"odd smpl with its pad byte", withOddSamples(true), nothing, true, 1001, "", ""},
      {"odd smpl and sdta without pad bytes", withOddSamples(false), nothing, true, 1001, "",
       "odd size and no pad byte"},
      {"odd INAM with its pad byte", oddName, nothing, true, 64, "",
       "every FluidSynth version refuses it"},
      {"unknown printable INFO chunk",
       {},
       [](Bytes& b) { rename(b, "isng", "zsng"); },
       true,
       64,
       "",
       "unknown 'zsng'"},
      {"bytes after the RIFF chunk",
       {},
       [](Bytes& b) { b.insert(b.end(), 5, 0); },
       true,
       64,
       "",
       "5 bytes after the RIFF chunk; every FluidSynth version refuses it"},
      {"garbage after smpl",
       {},
       [](Bytes& b) { patchSize(b, "smpl", 40); },
       true,
       40,
       "",
       "24 bytes after smpl ignored"},
      {"sm24 past sdta", sm24, [](Bytes& b) { patchSize(b, "sm24", 4000); }, true, 64, "",
       "runs past its end; ignored"},
      {"sm24 booked", sm24, nothing, true, 96, "", ""},
      {"pdta past the RIFF end",
       {},
       [](Bytes& b) { putU32(b, findChunk(b, "pdta") - 4, static_cast<uint32_t>(b.size())); },
       true,
       64,
       "",
       "runs past the RIFF end"},
      {"no presets", empty, nothing, true, 64, "", "holds no presets"},
      {"SF3: decoded sizes", compressed({1000, 501}), nothing, true, 10 + 2 * 1501, "", ""},
      {"SF3: a stream without its last page", compressed({1000}),
       [](Bytes& b) { b[lastOggPage(b)] = 'X'; }, false, 0, "smpl",
       "no whole Ogg page ends the stream at its end offset"},
      {"non-printable INFO id",
       {},
       [](Bytes& b) { b[findChunk(b, "isng")] = 0; },
       true,
       64,
       "",
       "unknown '\\x00sng' at offset 36, size 8 ignored; FluidSynth before 2.5 refuses it"},
      {"line feed in a chunk id",
       {},
       [](Bytes& b) { b[findChunk(b, "isng") + 1] = '\n'; },
       true,
       64,
       "",
       "'i\\x0ang'"},
      {"line feed in a pdta chunk id",
       {},
       [](Bytes& b) { b[findChunk(b, "pmod") + 1] = '\n'; },
       false,
       0,
       "pbag",
       "'p\\x0aod'"},
      {"1 stray byte in LIST INFO", strayInfo(1), nothing, false, 0, "LIST INFO", "1 stray bytes"},
      {"7 stray bytes in LIST INFO", strayInfo(7), nothing, false, 0, "LIST INFO", "7 stray bytes"},
      {"4 stray bytes after shdr",
       {},
       [](Bytes& b) {
         // findChunk gives the offset of the list type, and the list's own header starts 8 bytes
         // before it. The offset stays good after the insertion because the new bytes go at the
         // end of the file.
         const size_t pdta = findChunk(b, "pdta") - 8;
         b.insert(b.end(), 4, 0);
         // Both sizes grow to take in the four new bytes: the list's counts from its type to the
         // end of the file, the RIFF chunk's from byte 8. Without this the bytes would lie after
         // the RIFF chunk, which is another case with another note.
         putU32(b, pdta + 4, static_cast<uint32_t>(b.size() - pdta - 8));
         putU32(b, 4, static_cast<uint32_t>(b.size() - 8));
       },
       true,
       64,
       "",
       "LIST pdta: 4 bytes after shdr ignored"},
      {"first sdta chunk is not smpl",
       {},
       [](Bytes& b) { rename(b, "smpl", "sm24"); },
       false,
       0,
       "sm24",
       "is not 'smpl'"},
      {"a chunk between the lists", between, nothing, false, 0, "LIST sdta", "found 'JUNK'"},
      {"odd size with neither pad nor chunk after it",
       {},
       [](Bytes& b) { patchSize(b, "INAM", 9); },
       false,
       0,
       "INAM",
       "odd size"},
      {"terminal bag index short of pbag", two,
       [](Bytes& b) { putU16(b, record(b, "phdr", 38, 2) + 24, 1); }, false, 0, "phdr",
       "does not end pbag"},
      {"terminal generator index short of pgen", two,
       [](Bytes& b) { putU16(b, record(b, "pbag", 4, 2), 1); }, false, 0, "pbag",
       "does not end pgen"},
      {"instrument index at the terminal record", two,
       [](Bytes& b) { putU16(b, record(b, "pgen", 4, 1) + 2, 1); }, false, 0, "pgen",
       "preset zone 1 refers to instrument 1"},
      {"sample index past the terminal record",
       {},
       [](Bytes& b) { putU16(b, record(b, "igen", 4, 0) + 2, 7); },
       false,
       0,
       "igen",
       "instrument zone 0 refers to sample 7"},
  };
  // The fixture's stream of 1000 samples is 1187 bytes: no granule past
  // 4096 samples a byte is believed.
  constexpr uint64_t kStreamBound = 1187 * 4096;
  // The numbers in the texts come from one layout. The data of smpl starts at file offset 94;
  // after 10 plain bytes the stream of 1187 bytes takes file offsets 104 to 1291, or 10 to 1197
  // within smpl. Read as version 2, those 1197 bytes are 598 whole words, so an end of 1197 runs
  // past them. A granule above 1187 * 4096 = 4861952 is booked at that bound, but one with its top
  // bit set is refused, as it is negative to a decoder.
  const Shape damaged[] = {
      {"SF3 flag in a version 2 file", compressedInVersion2(), nothing, false, 0, "shdr",
       "LIST pdta: 'shdr' at offset 1540, size 92: sample 0 (Sample 0) is flagged Ogg Vorbis in a "
       "file that says version 2.1, where smpl is read as 598 16-bit words, and its offsets "
       "10-1197 run past them; FluidSynth crashes on it"},
      {"SF3: the last page's CRC is wrong", compressed({1000}),
       [](Bytes& b) { b[b.size() - 400] ^= 1; },  // a byte of its body, in smpl
       false, 0, "smpl",
       "sample 0 (Sample 0): the Ogg Vorbis stream at file offsets 104-1291: "
       "its last page's CRC-32 is wrong"},
      {"SF3: the last page's tail zeroed", compressed({1000}),
       [](Bytes& b) {
         // Zeroing starts 40 bytes in, past the 27 fixed bytes of the page header. The page is
         // therefore still found and measured, and only its checksum can tell that the tail is
         // gone.
         const size_t page = lastOggPage(b);
         std::fill(b.begin() + static_cast<long>(page) + 40,
                   b.begin() + static_cast<long>(page) + 128, 0);
       },
       false, 0, "smpl", "CRC-32 is wrong"},
      {"SF3: the last page zeroed whole", compressed({1000}),
       [](Bytes& b) {
         // Here the zeros start at the page itself and wipe out its "OggS" mark, so the fault is a
         // page not found rather than a wrong checksum.
         const size_t page = lastOggPage(b);
         std::fill(b.begin() + static_cast<long>(page), b.begin() + static_cast<long>(page) + 128,
                   0);
       },
       false, 0, "smpl", "no whole Ogg page ends the stream at its end offset"},
      {"SF3: the last page without end of stream", compressed({1000}),
       [](Bytes& b) {
         const size_t page = lastOggPage(b);
         // Byte 5 of a page holds its flags, among them the one for the end of the stream. The
         // checksum covers this byte, so it is set again afterwards; otherwise the case would fail
         // on the checksum and not reach the flag.
         b[page + 5] = 0;
         bankvox::testing::setOggCrc(b, page);
       },
       false, 0, "smpl", "lacks the end-of-stream flag"},
      {"SF3: an impossible last granule is booked at the bound", compressed({1ull << 40}), nothing,
       true, 10 + 2 * kStreamBound, "", "booked at 4861952 samples"},
      {"SF3: a stream of one byte is a sample the synth drops, unread", compressed({1000}),
       [](Bytes& b) {
         // Byte 24 of a sample header is the end offset, so the sample now spans 10 to 11, a
         // single byte. No stream is decoded and the whole of smpl is booked as it is: 10 + 1187 =
         // 1197 bytes.
         putU32(b, record(b, "shdr", 46, 0) + 24, 11);  // its start is 10
         // Spoils the first byte of the stream, the 'O' of its first page. A reader that looked at
         // this sample would refuse the file, so acceptance shows that it was left unread.
         b[findChunk(b, "smpl") + 8 + 10] = 'X';
       },
       true, 1197, "", "its Ogg offsets 10-11 hold less than two bytes; the sample is left out"},
      {"SF3: a last granule of 2^63, negative to a decoder", compressed({1ull << 63}), nothing,
       false, 0, "smpl",
       "its last page's granule position 9223372036854775808 is negative as a signed 64-bit "
       "number"},
      {"SF3: the last granule 2^63 - 1 is booked at the bound", compressed({(1ull << 63) - 1}),
       nothing, true, 10 + 2 * kStreamBound, "", "booked at 4861952 samples"},
      {"SF3: a ROM sample takes nothing", compressed({1000}),
       [](Bytes& b) { sampleType(b, 0x8011); }, true, 10, "", ""},
      {"version 2: unknown sample type bits are ignored",
       {},
       [](Bytes& b) { sampleType(b, 0x21); },
       true,
       64,
       "",
       "sample 0 (Sample 0) has unknown sample type bits (33)"},
      {"odd smpl without its pad byte before sm24", withSm24(32, false), nothing, true, 1033, "",
       ""},
      {"odd smpl without its pad byte before sm24, the list padded", withSm24(32, false),
       [](Bytes& b) {
         // The list's size is 4 + 8 + 1001 + 8 + 32 = 1053, which is odd, and the byte inserted
         // right after it is its pad. The list is then padded while the odd smpl inside it is not,
         // which is refused, whereas the same file with neither pad is accepted in the case above.
         const size_t list = findChunk(b, "sdta") - 8;
         b.insert(b.begin() + static_cast<long>(list + 8 + 1053), 0);
         // The file is one byte longer, and the RIFF size must say so, or the new byte would push
         // the end of pdta past the RIFF end.
         putU32(b, 4, static_cast<uint32_t>(b.size() - 8));
       },
       false, 0, "smpl",
       "LIST sdta: 'smpl' at offset 86, size 1001 has an odd size and no pad byte before 'sm24' "
       "at offset 1095, size 32, yet 'LIST sdta' at offset 74, size 1053 is followed by its pad "
       "byte; every FluidSynth version refuses it"},
      {"LIST sdta one byte short, into sm24", withSm24(32),
       [](Bytes& b) { putU32(b, findChunk(b, "sdta") - 4, 115); }, false, 0, "LIST sdta",
       "'LIST sdta' at offset 74, size 115 ends one byte inside 'sm24'"},
      {"pdta size of 2^31 past the RIFF end",
       {},
       [](Bytes& b) { putU32(b, findChunk(b, "pdta") - 4, 0x80000000u); },
       true,
       64,
       "",
       "runs past the RIFF end"},
      {"pdta size near 2^32 past the RIFF end",
       {},
       [](Bytes& b) { putU32(b, findChunk(b, "pdta") - 4, 0xFFFFFFF8u); },
       false,
       0,
       "LIST pdta",
       "'LIST pdta' at offset"},
      {"phdr's first bag index is not 0", two,
       [](Bytes& b) { putU16(b, record(b, "phdr", 38, 0) + 24, 1); }, false, 0, "phdr",
       "LIST pdta: 'phdr' at offset 170, size 114: the bag index of record 0 is 1, not 0"},
      {"pbag's first generator index is not 0", two,
       [](Bytes& b) { putU16(b, record(b, "pbag", 4, 0), 1); }, false, 0, "pbag",
       "record 0's generator and modulator indices are 1 and 0, not 0"},
      {"inst's first bag index is not 0", two,
       [](Bytes& b) { putU16(b, record(b, "inst", 22, 0) + 20, 1); }, false, 0, "inst",
       "the bag index of record 0 is 1, not 0"},
      {"ibag's first modulator index is not 0", two,
       [](Bytes& b) { putU16(b, record(b, "ibag", 4, 0) + 2, 1); }, false, 0, "ibag",
       "generator and modulator indices are 0 and 1, not 0"},
      {"samples without sample data", noSamples(),
       [](Bytes& b) { putU32(b, record(b, "shdr", 46, 0) + 24, 10); }, false, 0, "smpl",
       "holds no sample data"},
  };
  // Both tables go through one loop, as their rows have the same type and the same checks.
  std::vector<Shape> all(std::begin(shapes), std::end(shapes));
  all.insert(all.end(), std::begin(damaged), std::end(damaged));
  for (const Shape& shape : all) {
    Bytes bytes = buildSoundFont(shape.fixture);
    shape.change(bytes);
    const SoundFontResult result = read(bytes);
    std::string notes;
    // One string with a line feed after each note, so a single search covers the notes whatever
    // their order.
    for (const std::string& n : result.notes) notes += n + "\n";
    EXPECT_EQ(result.ok, shape.accepted) << shape.label << ": " << result.describe();
    if (shape.accepted) {
      EXPECT_EQ(result.info.sampleBytes, shape.sampleBytes) << shape.label;
      EXPECT_NE(notes.find(shape.note), std::string::npos) << shape.label << ": " << notes;
    } else {
      // No row of these two tables concerns the version, so 108 holds for each refusal.
      EXPECT_EQ(result.code, 108) << shape.label;
      EXPECT_EQ(result.chunk, shape.chunk) << shape.label << ": " << result.describe();
      EXPECT_NE(result.describe().find(shape.note), std::string::npos)
          << shape.label << ": " << result.describe();
      // Ids and names come from the file and may hold control bytes. The reason must stay one
      // printable line, so such a byte has to appear in its escaped form.
      for (const char c : result.describe())
        EXPECT_TRUE(c >= 0x20 && c < 0x7F) << shape.label << ": " << result.describe();
    }
  }
}

TEST(SoundFontReader, AMisreadBlamesTheChunkWhoseSizeLedThere) {
  Bytes bytes = buildSoundFont(SoundFontFixture{});
  // The data of isng starts at 44, so with a size of 6 the next header is read at 50. Its id is
  // then '0', a zero byte, 'I' and 'N': the last two bytes of the string and the start of INAM.
  // The id read there is nonsense, but the wrong size belongs to isng, and that is the chunk to
  // name.
  patchSize(bytes, "isng", 6);  // two bytes short: the next header is read inside "EMU8000\0"
  const SoundFontResult result = read(bytes);
  ASSERT_FALSE(result.ok);
  EXPECT_EQ(result.chunk, "isng");
  EXPECT_NE(result.reason.find("LIST INFO: the chunk after 'isng' at offset"), std::string::npos)
      << result.reason;
}

// The rules where FluidSynth 2.5 and later part from 2.3 and 2.4 (our
// verdict is the newer one's), the crash that every version has, and the
// two ends of a compressed sample's stream: each on both sides of its rule.
SoundFontFixture withInfo(std::string id, size_t size, bool pad = true) {
  SoundFontFixture f;
  // The chunk goes after INAM, at offset 74 in the texts below. Its data is the letter 'i'
  // throughout, without a terminating zero, so the cases turn on the id, the size and the pad byte
  // and not on the content.
  f.moreInfo.push_back({std::move(id), Bytes(size, 'i'), pad});
  return f;
}

SoundFontFixture secondVersion(uint16_t first, uint16_t second) {
  SoundFontFixture f;
  f.versionMajor = first;
  // The data is two little-endian 16-bit numbers: the major version, which must fit in one byte
  // here, and a minor version of 4. The reader goes by the later chunk: with 3 first and 2 second
  // the file says version 2.4, and a second one of 4 is refused as 4.4.
  f.moreInfo.push_back({"ifil", {static_cast<uint8_t>(second), 0, 4, 0}});
  return f;
}

SoundFontFixture withoutVersion() {
  SoundFontFixture f;
  // Without this chunk the file is accepted with a note, but its samples are read as in version 2,
  // so one flagged as Ogg that runs past the words is refused.
  f.withVersion = false;
  return f;
}

// Sample 0 of a plain fixture (64 bytes of smpl: 32 words) as these offsets
// and this type.
std::function<void(Bytes&)> sampleAs(uint32_t start, uint32_t end, uint16_t type) {
  // Captures by value, since the function returned is called long after the arguments are gone.
  // Start and end are at bytes 20 and 24 of the sample header.
  return [=](Bytes& b) {
    putU32(b, record(b, "shdr", 46, 0) + 20, start);
    putU32(b, record(b, "shdr", 46, 0) + 24, end);
    sampleType(b, type);
  };
}

// The 8 skips the header of smpl and the 10 the plain bytes that compressed() puts before its
// first stream, so this holds only for files built from that fixture.
size_t firstOggPage(const Bytes& b) { return findChunk(b, "smpl") + 8 + 10; }

// The first page changed as `change` says, its CRC made right again. Its
// body, the identification header first, is at 27 + page[26].
std::function<void(Bytes&)> firstPageWith(void (*change)(uint8_t*)) {
  return [change](Bytes& b) {
    // The change comes first and the checksum second. In the other order each of these cases would
    // be refused for its CRC, before the field under test is looked at.
    change(b.data() + firstOggPage(b));
    bankvox::testing::setOggCrc(b, firstOggPage(b));
  };
}

TEST(SoundFontReader, FollowsTheNewestSynthAndRefusesWhatCrashesAny) {
  // The rows with end offsets turn on 32 words: an end of 32 fits, 33 and 65 are refused, and 66
  // is a sample the synth drops, so the file passes. In the Vorbis header, byte 28 of the page
  // body holds both block sizes as powers of two, the short one in the low half: 0x89 is 2^9 and
  // 2^8, the wrong way round; 0x85 has a short block of 2^5, which is too small; 0xD6 is 2^6 and
  // 2^13, the widest span Vorbis allows.
  const Shape shapes[] = {
      {"unknown INFO id, not printable, even size", withInfo("\x01\x02\x03\x04", 4), nothing, true,
       64, "",
       "unknown '\\x01\\x02\\x03\\x04' at offset 74, size 4 ignored; FluidSynth before 2.5 refuses "
       "it"},
      {"unknown INFO id, odd size with its pad byte", withInfo("zzzz", 3), nothing, true, 64, "",
       "'zzzz' at offset 74, size 3 is odd; every FluidSynth version refuses it"},
      {"unknown INFO id, odd size without its pad byte", withInfo("zzzz", 3, false), nothing, false,
       0, "zzzz", "has an odd size and no pad byte; FluidSynth refuses it"},
      {"an id 2.3 knows, as a string", withInfo("smpl", 8), nothing, true, 64, "",
       "unknown 'smpl' at offset 74, size 8 ignored\n"},
      {"an id 2.3 knows, as a long string", withInfo("smpl", 300), nothing, true, 64, "",
       "size 300 ignored; FluidSynth before 2.5 refuses it"},
      {"an empty ICMT", withInfo("ICMT", 0), nothing, false, 0, "ICMT",
       "LIST INFO: 'ICMT' at offset 74, size 0 is an empty INFO string; every FluidSynth version "
       "refuses it"},
      {"an empty INAM", withInfo("INAM", 0), nothing, false, 0, "INAM", "empty INFO string"},
      {"an id 2.3 knows, empty", withInfo("smpl", 0), nothing, true, 64, "",
       "size 0 ignored; FluidSynth before 2.5 refuses it"},
      {"ICOP of 256 bytes", withInfo("ICOP", 256), nothing, true, 64, "", ""},
      {"ICOP of 258 bytes", withInfo("ICOP", 258), nothing, true, 64, "",
       "'ICOP' at offset 74, size 258, more than the 256 bytes of an INFO string, is discarded; "
       "FluidSynth before 2.5 refuses it"},
      {"ICMT of 65536 bytes", withInfo("ICMT", 65536), nothing, true, 64, "", ""},
      {"ICMT of 65538 bytes", withInfo("ICMT", 65538), nothing, true, 64, "", "65536 bytes"},
      {"DMOD of 0 bytes", withInfo("DMOD", 0), nothing, false, 0, "DMOD", "10-byte modulator"},
      {"DMOD of 5 bytes", withInfo("DMOD", 5), nothing, false, 0, "DMOD", "10-byte modulator"},
      {"DMOD of 10 bytes", withInfo("DMOD", 10), nothing, true, 64, "",
       "'DMOD' at offset 74, size 10 holds default modulators; FluidSynth before 2.5 refuses it"},
      {"DMOD of 20 bytes", withInfo("DMOD", 20), nothing, true, 64, "", "default modulators"},
      {"no version chunk", withoutVersion(), nothing, true, 64, "", "no 'ifil' version chunk"},
      {"a damaged version chunk id",
       {},
       [](Bytes& b) { rename(b, "ifil", "ifiL"); },
       true,
       64,
       "",
       "unknown 'ifiL'"},
      {"a second version chunk says 4", secondVersion(2, 4), nothing, false, 0, "ifil",
       "version 4.4 is neither 2 nor 3"},
      // SF2 data flagged Ogg in a version 2 file: the synth reads it as words.
      {"Ogg-flagged within the words", {}, sampleAs(0, 32, 0x11), true, 64, "", ""},
      {"Ogg-flagged one word past them",
       {},
       sampleAs(0, 33, 0x11),
       false,
       0,
       "shdr",
       "sample 0 (Sample 0) is flagged Ogg Vorbis in a file that says version 2.1, where smpl is "
       "read as 32 16-bit words, and its offsets 0-33 run past them; FluidSynth crashes on it"},
      {"Ogg-flagged to the end of smpl's bytes",
       {},
       sampleAs(0, 65, 0x11),
       false,
       0,
       "shdr",
       "crashes"},
      {"Ogg-flagged past smpl's bytes: the synth drops it",
       {},
       sampleAs(0, 66, 0x11),
       true,
       64,
       "",
       ""},
      // No mono, right or left bit: plain mono words, the Ogg bit dropped.
      {"Ogg-flagged without a channel, past the words",
       {},
       sampleAs(0, 40, 0x10),
       true,
       64,
       "",
       ""},
      {"SF3: Ogg-flagged without a channel is words, not a stream", compressed({1000}),
       [](Bytes& b) {
         // With 0x10 alone no channel bit is set, so the Ogg flag is dropped and all 1197 bytes of
         // smpl count as words, not 10 + 2 * 1000.
         sampleType(b, 0x10);
         b[firstOggPage(b)] = 'X';  // no Ogg page begins it
       },
       true, 1197, "", ""},  // smpl's bytes, as words
      {"Ogg-flagged with unknown type bits",
       {},
       sampleAs(0, 40, 0x00FF),
       true,
       64,
       "",
       "has unknown sample type bits (255); it is ignored"},
      {"Ogg-flagged without a version chunk", withoutVersion(), sampleAs(0, 40, 0x11), false, 0,
       "shdr", "in a file without a version chunk"},
      {"Ogg-flagged after a second version chunk says 2", secondVersion(3, 2),
       sampleAs(0, 40, 0x11), false, 0, "shdr", "says version 2.4"},
      {"SF3 whose version chunk id is damaged", compressed({1000}),
       [](Bytes& b) { rename(b, "ifil", "ifiL"); }, false, 0, "shdr", "without a version chunk"},
      {"SF3: unknown type bits take nothing", compressed({1000}),
       [](Bytes& b) { sampleType(b, 0x31); }, true, 10, "", "unknown sample type bits (49)"},
      {"SF3: the first page without beginning of stream", compressed({1000}),
       [](Bytes& b) {
         // Clears the flags of the first page, where the beginning of the stream is marked. As
         // with the last page, the checksum is set again so that the flag is what gets reported.
         b[firstOggPage(b) + 5] = 0;
         bankvox::testing::setOggCrc(b, firstOggPage(b));
       },
       false, 0, "smpl",
       "sample 0 (Sample 0): the Ogg Vorbis stream at file offsets 104-1291: its first page lacks "
       "the beginning-of-stream flag"},
      {"SF3: the stream's start moved", compressed({1000}),
       [](Bytes& b) { putU32(b, record(b, "shdr", 46, 0) + 20, 11); }, false, 0, "smpl",
       "file offsets 105-1291: no whole Ogg page begins the stream at its start offset"},
      {"SF3: no Vorbis identification header", compressed({1000}),
       [](Bytes& b) {
         // The page header is 27 bytes plus one entry in its segment table, so the packet starts
         // at 28. Its first byte is the packet type and the next is the 'v' of "vorbis", which
         // becomes a capital and no longer matches.
         b[firstOggPage(b) + 28 + 1] = 'V';
         bankvox::testing::setOggCrc(b, firstOggPage(b));
       },
       false, 0, "smpl", "its first page holds no Vorbis identification header"},
      // What a decoder refuses on a first page whose CRC is right.
      {"SF3: the first page continues a packet", compressed({1000}),
       firstPageWith([](uint8_t* page) { page[5] |= 1; }), false, 0, "smpl",
       "its first page says it continues a packet"},
      {"SF3: the first page's sequence number is 1", compressed({1000}),
       firstPageWith([](uint8_t* page) { page[18] = 1; }), false, 0, "smpl",
       "its first page's sequence number is 1, not 0"},
      {"SF3: Vorbis version 1", compressed({1000}),
       firstPageWith([](uint8_t* page) { page[27 + page[26] + 7] = 1; }), false, 0, "smpl",
       "its Vorbis identification header says Vorbis version 1"},
      {"SF3: no channels", compressed({1000}),
       firstPageWith([](uint8_t* page) { page[27 + page[26] + 11] = 0; }), false, 0, "smpl",
       "its Vorbis identification header gives no channels"},
      {"SF3: a short block longer than the long one", compressed({1000}),
       firstPageWith([](uint8_t* page) { page[27 + page[26] + 28] = 0x89; }), false, 0, "smpl",
       "its Vorbis identification header gives block sizes 2^9 and 2^8"},
      {"SF3: a block of 2^5", compressed({1000}),
       firstPageWith([](uint8_t* page) { page[27 + page[26] + 28] = 0x85; }), false, 0, "smpl",
       "block sizes 2^5 and 2^8"},
      {"SF3: blocks of 2^6 and 2^13", compressed({1000}),
       firstPageWith([](uint8_t* page) { page[27 + page[26] + 28] = 0xD6; }), true, 10 + 2 * 1000,
       "", ""},
      {"SF3: no framing bit", compressed({1000}),
       firstPageWith([](uint8_t* page) { page[27 + page[26] + 29] = 0; }), false, 0, "smpl",
       "its Vorbis identification header lacks its framing bit"},
      {"SF3: the first page's CRC is wrong", compressed({1000}),
       [](Bytes& b) { b[firstOggPage(b) + 100] ^= 1; }, false, 0, "smpl",
       "its first page's CRC-32 is wrong"},
      {"SF3: the pages change serial", compressed({1000}),
       [](Bytes& b) {
         // The stream serial is at bytes 14 to 17, lowest byte first. Flipping its lowest bit
         // turns 21318 into 21319, so the last page seems to belong to another stream.
         b[lastOggPage(b) + 14] ^= 1;
         bankvox::testing::setOggCrc(b, lastOggPage(b));
       },
       false, 0, "smpl", "its last page's stream serial 21319 is not its first page's 21318"},
  };
  for (const Shape& shape : shapes) {
    Bytes bytes = buildSoundFont(shape.fixture);
    shape.change(bytes);
    const SoundFontResult result = read(bytes);
    std::string notes;
    // The line feed matters here: the row whose text ends in "ignored\n" demands that the note
    // stops at that word, without the remark that FluidSynth before 2.5 refuses the file.
    for (const std::string& n : result.notes) notes += n + "\n";
    // Unlike the loop above, this stops at the first wrong verdict, and it prints the notes as
    // well as the reason.
    ASSERT_EQ(result.ok, shape.accepted) << shape.label << ": " << result.describe() << "\n"
                                         << notes;
    if (shape.accepted) {
      EXPECT_EQ(result.info.sampleBytes, shape.sampleBytes) << shape.label;
      EXPECT_NE(notes.find(shape.note), std::string::npos) << shape.label << ": " << notes;
    } else {
      // In this table the one refusal that names ifil is for an unsupported version, hence 112.
      // The std::string makes this a comparison of text and not of two pointers.
      EXPECT_EQ(result.code, shape.chunk == std::string("ifil") ? 112 : 108) << shape.label;
      EXPECT_EQ(result.chunk, shape.chunk) << shape.label << ": " << result.describe();
      EXPECT_NE(result.describe().find(shape.note), std::string::npos)
          << shape.label << ": " << result.describe();
    }
  }
}

// An INFO string may take 256 bytes. With 300 letters the only name is dropped and hasName stays
// false. In the second file the later INAM of 258 bytes is dropped as well, and it must not wipe
// out the good name read before it.
TEST(SoundFontReader, AnOverlongNameIsDiscardedAndTheOneBeforeItStays) {
  SoundFontFixture longName;
  longName.name = std::string(300, 'n');
  SoundFontResult result = read(buildSoundFont(longName));
  ASSERT_TRUE(result.ok) << result.describe();
  EXPECT_FALSE(result.info.hasName);
  EXPECT_EQ(result.info.name, "");

  SoundFontFixture twoNames;
  twoNames.moreInfo.push_back({"INAM", Bytes(258, 'n')});
  result = read(buildSoundFont(twoNames));
  ASSERT_TRUE(result.ok) << result.describe();
  EXPECT_EQ(result.info.name, "Fixture Font");
}

TEST(SoundFontReader, HandlesTheLargestPresetTable) {
  SoundFontFixture many;
  // With one zone a preset, the terminal record's bag index is 65535, the largest that its 16 bits
  // can hold. The banks run from 0 to 128 over and over, so 129 distinct values must remain.
  many.presetBanks.resize(65535);
  for (size_t i = 0; i < many.presetBanks.size(); ++i)
    many.presetBanks[i] = static_cast<uint16_t>(i % 129);
  const SoundFontResult result = read(buildSoundFont(many));
  ASSERT_TRUE(result.ok) << result.describe();
  EXPECT_EQ(result.info.presetCount, 65535u);
  EXPECT_EQ(result.info.presetBanks.size(), 129u);
}

// Counts what the reader reads.
class CountingSource : public MemorySource {
 public:
  using MemorySource::MemorySource;
  bool read(uint64_t offset, size_t length, uint8_t* out) override {
    // Counts the length asked for, before the read and whatever its outcome, so a failed read adds
    // to the total too.
    bytesRead += length;
    return MemorySource::read(offset, length, out);
  }
  uint64_t bytesRead = 0;
};

// A file whose samples all claim different streams that overlap: looking
// for every last page would read gigabytes of a small file.
TEST(SoundFontReader, LookingForLastPagesReadsABoundedAmount) {
  // 60000 sample headers claim streams that overlap in a smpl of little more than 100000 bytes.
  // Reading stays within a budget, and samples beyond it are booked at their compressed size with
  // a note, so the file is accepted and the figure is an estimate.
  SoundFontFixture f = compressed({1000});
  f.sampleBytes = 100000;
  f.overlappingSamples = 60000;
  CountingSource source(buildSoundFont(f));
  const SoundFontResult result = readSoundFont(source);
  ASSERT_TRUE(result.ok) << result.describe();
  // The limit is twice the file's size plus 4 MiB. It grows with the file and not with the number
  // of samples times the length of their streams.
  EXPECT_LT(source.bytesRead, 2 * source.size() + (4u << 20));
  std::string notes;
  for (const std::string& n : result.notes) notes += n + "\n";
  EXPECT_NE(notes.find("are booked at their compressed size"), std::string::npos) << notes;
}

// What a known font must give. A null name or a sampleBytes of 0 means that the figure is not
// checked for that font; the banks are compared for each font found.
struct RealFont {
  const char* path;
  const char* name;
  uint64_t sampleBytes;
  std::vector<uint16_t> banks;
};

// Debian's SoundFonts: scripts/setup installs all but the largest one.
TEST(SoundFontReader, ReadsDebiansSoundFonts) {
  // Shared by the three MuseScore fonts below. The list must be rising and without repeats, as
  // presetBanks is.
  const std::vector<uint16_t> museScoreBanks = {0,  1,  8,  10, 16, 17, 18, 20, 21,
                                                25, 26, 30, 31, 40, 41, 50, 51, 128};
  const RealFont fonts[] = {
      {"/usr/share/sounds/sf2/TimGM6mb.sf2", "TimGM6mb1.sf2", 5764336, {0, 128}},
      {"/usr/share/sounds/sf2/FluidR3_GM.sf2", "Fluid R3 GM", 148196112, {0, 8, 9, 16, 128}},
      {"/usr/share/sounds/sf2/FluidR3_GS.sf2",
       "Fluid R3 GS+SFX Portion",
       3191202,
       {1, 2, 3, 4, 5, 6, 7, 8, 128}},
      {"/usr/share/sounds/sf3/FluidR3Mono_GM.sf3", nullptr, 0, {0, 1, 8, 16, 128}},
      {"/usr/share/sounds/sf3/MuseScore_General_Lite.sf3", nullptr, 0, museScoreBanks},
      {"/usr/share/sounds/sf3/MuseScore_General_Full.sf3",
       "MuseScore_General_Full.sf3 (MuseScore_General_HQ v0.2.1)", 489037780, museScoreBanks},
      {"/usr/share/sounds/sf2/MuseScore_General_Full.sf2",
       "MuseScore_General_Full.sf2 (MuseScore_General_HQ v0.2.1)", 489240364, museScoreBanks},
  };
  int missing = 0;
  for (const RealFont& font : fonts) {
    // A font that is not installed is reported and passed over, so the test can run on a machine
    // that has only some of them.
    if (!bankvox::testing::fileExists(font.path)) {
      std::cout << font.path << " is not installed: not checked\n";
      ++missing;
      continue;
    }
    FileSource source(font.path);
    const SoundFontResult result = readSoundFont(source);
    ASSERT_TRUE(result.ok) << font.path << ": " << result.describe();
    if (font.name) {
      EXPECT_EQ(result.info.name, font.name) << font.path;
    }
    if (font.sampleBytes) {
      EXPECT_EQ(result.info.sampleBytes, font.sampleBytes) << font.path;
    }
    EXPECT_EQ(result.info.presetBanks, font.banks) << font.path;
  }
  // Skips only when none of the fonts was there, so that a run that checked nothing does not count
  // as a pass.
  if (missing == static_cast<int>(std::size(fonts))) GTEST_SKIP() << "no SoundFont installed";
}

}  // namespace
}  // namespace sfman

namespace sfman::soundfont {
namespace {

// The CRC that every load computes over each compressed sample's pages, in
// its fast form (carry-less folding where the processor has it, four bytes
// at a time elsewhere), against its definition a byte at a time: every
// length around the folds' edges, from any starting value.
TEST(OggCrc, TheFastFormIsTheDefinition) {
  // A fixed seed gives the same bytes and starting values on each run, so a failure can be
  // repeated.
  std::mt19937 random(7);
  std::vector<uint8_t> bytes(70000);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  // Sizes around 4096 and just below 8192, then 65307, the largest Ogg page there is: 27 bytes of
  // header, 255 table entries and 255 * 255 bytes of body. 70000 uses the whole buffer, so a
  // longer length needs a larger one.
  for (const size_t n : {4095u, 4096u, 4097u, 8191u, 65307u, 70000u}) lengths.push_back(n);
  // Each length is tried from 0, from all ones and from a random value drawn anew for that length.
  // The first mismatch ends the test and prints the length and the start.
  for (const size_t n : lengths)
    for (const uint32_t start : {0u, 0xFFFFFFFFu, static_cast<uint32_t>(random())})
      ASSERT_EQ(oggCrc(start, bytes.data(), n), oggCrcByBytes(start, bytes.data(), n))
          << n << " bytes from " << start;
}

}  // namespace
}  // namespace sfman::soundfont
