// Small SoundFont files built to order, each structural fault on demand.
#include "testing/soundfont_builder.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string_view>

namespace bankvox::testing {

namespace {

using Bytes = std::vector<uint8_t>;

// Builds SoundFont files in memory from a fixture, and can also fill a fixture from an existing
// file. buildSoundFont gathers the INFO chunks, the sample bytes and the preset tables, then wraps
// them in one RIFF chunk; sample bytes come first of the last two because the sample headers
// record where each stream landed. Numbers are written little-endian throughout, low byte first.
// The chunk writers share the `padding` switch, so two builds must not run at the same time.
void u16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void u32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Fixed width: a longer string is cut and a shorter one filled with zeros, so a name that fills
// its field has no terminator.
void text(Bytes& b, std::string_view s, size_t width) {
  for (size_t i = 0; i < width; ++i) b.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
}

bool padding = true;  // whether chunk() writes the pad byte of an odd size

// The size field counts the payload without the pad byte: 3 bytes of payload give a size of 3 and
// 12 bytes in all, 8 of header, 3 of data and 1 of padding. An enclosing list does count that pad,
// as part of its own payload.
Bytes chunk(std::string_view id, const Bytes& payload) {
  Bytes b;
  text(b, id, 4);
  u32(b, static_cast<uint32_t>(payload.size()));
  b.insert(b.end(), payload.begin(), payload.end());
  if (payload.size() % 2 && padding) b.push_back(0);
  return b;
}

// `tail` goes after the last child and counts in the list's size, so a reader meets bytes there
// that need not form a chunk.
Bytes list(std::string_view type, const std::vector<Bytes>& children, const Bytes& tail = {}) {
  Bytes payload;
  text(payload, type, 4);
  for (const Bytes& c : children) payload.insert(payload.end(), c.begin(), c.end());
  payload.insert(payload.end(), tail.begin(), tail.end());
  return chunk("LIST", payload);
}

// An Ogg page (RFC 3533) with `body` bytes of data and this granule; a
// first page (type 2) opens with a Vorbis identification header.
Bytes oggPage(uint64_t granule, size_t body, uint8_t type) {
  Bytes page = {'O', 'g', 'g', 'S', 0, type};
  for (int i = 0; i < 8; ++i) page.push_back(static_cast<uint8_t>(granule >> (8 * i)));
  u32(page, 0x5346);  // serial
  u32(page, 0);       // sequence
  u32(page, 0);       // CRC, set below
  // One table entry for each started 255 bytes: a body of 700 gives 3 segments of 255, 255 and
  // 190. The count is stored in one byte, so a body may have at most 255 * 255 bytes.
  const size_t segments = (body + 254) / 255;
  page.push_back(static_cast<uint8_t>(segments));
  for (size_t s = 0, left = body; s < segments; ++s, left -= std::min<size_t>(left, 255))
    page.push_back(static_cast<uint8_t>(std::min<size_t>(left, 255)));
  // Type 1, "vorbis", version 0, one channel, 44100 Hz, no bit rates,
  // blocks of 2^8 and 2^11 samples, the framing bit.
  const Bytes identification = {1, 'v', 'o', 'r', 'b', 'i', 's', 0, 0, 0, 0, 1, 0x44, 0xAC, 0,
                                0, 0,   0,   0,   0,   0,   0,   0, 0, 0, 0, 0, 0,    0xB8, 1};
  // Past the identification header, and on the other pages, the body is a byte pattern and not
  // Vorbis packets: the page framing holds, but there is no audio to decode.
  for (size_t i = 0; i < body; ++i)
    page.push_back(type == 2 && i < identification.size() ? identification[i]
                                                          : static_cast<uint8_t>(i * 7 + 1));
  // Last, since the checksum covers the finished page.
  setOggCrc(page, 0);
  return page;
}

Bytes zeros(size_t n) { return Bytes(n, 0); }

}  // namespace

// Recomputes the checksum of the page starting at `page`, as is needed after any of its bytes
// change. The length comes from the page itself: 27 header bytes, the segment table and the sum of
// its entries, so 27 + 3 + 700 = 730 for a 700-byte body. A page cut short throws
// std::out_of_range through at().
void setOggCrc(std::vector<uint8_t>& bytes, size_t page) {
  const size_t segments = bytes.at(page + 26);
  size_t length = 27 + segments;
  for (size_t s = 0; s < segments; ++s) length += bytes.at(page + 27 + s);
  // The checksum is defined over the page with its own field at zero, so an old value has to be
  // cleared before the sum.
  putU32(bytes, page + 22, 0);
  uint32_t crc = 0;
  for (size_t i = 0; i < length; ++i) {
    // Ogg's CRC takes the highest bit first, starts at 0 and has no final inversion, so the common
    // zlib CRC-32 gives other values.
    crc ^= static_cast<uint32_t>(bytes.at(page + i)) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  putU32(bytes, page + 22, crc);
}

namespace {

// The INFO list's chunks.
std::vector<Bytes> infoChunks(const SoundFontFixture& f) {
  Bytes ifil;
  u16(ifil, f.versionMajor);
  u16(ifil, f.versionMinor);
  std::vector<Bytes> info = {chunk("ifil", ifil),
                             chunk("isng", Bytes{'E', 'M', 'U', '8', '0', '0', '0', 0})};
  if (!f.withVersion) info.erase(info.begin());
  // With a ready-made infoList, buildSoundFont writes that list whole and does not use what this
  // function returns, name and extra chunks included.
  if (!f.infoList.empty()) info.clear();
  if (f.withName) {
    Bytes name(f.name.begin(), f.name.end());
    name.push_back(0);
    // The size is made even inside the chunk: `abcd` and its terminator are 5 bytes, stored as 6.
    // With oddSizedName it stays 5, and chunk() decides on the pad byte.
    if (name.size() % 2 && !f.oddSizedName) name.push_back(0);
    info.push_back(chunk("INAM", name));
  }
  for (const SoundFontFixture::InfoChunk& extra : f.moreInfo) {
    // Each extra chunk chooses its own padding; the fixture's choice is put back for the chunks
    // after it.
    const bool keep = padding;
    padding = extra.pad;
    info.push_back(chunk(extra.id, extra.data));
    padding = keep;
  }
  return info;
}

// smpl's bytes, and where its Ogg streams and copied samples stand in it.
struct SampleData {
  Bytes bytes;
  std::vector<std::pair<uint32_t, uint32_t>> streams;  // byte offsets in smpl
  std::vector<std::pair<uint32_t, uint32_t>> copied;
};

SampleData sampleData(const SoundFontFixture& f) {
  SampleData data;
  Bytes& samples = data.bytes;
  // The plain zero bytes come first, so every recorded offset is shifted by sampleBytes. Ranges
  // are start and end, the end exclusive: 100 zero bytes and a copied sample of 50 record 100 and
  // 150.
  samples = zeros(f.sampleBytes);
  for (const auto& sample : f.copiedSamples) {
    const uint32_t start = static_cast<uint32_t>(samples.size());
    samples.insert(samples.end(), sample.data.begin(), sample.data.end());
    data.copied.emplace_back(start, static_cast<uint32_t>(samples.size()));
  }
  for (const uint64_t length : f.oggSamples) {
    const uint32_t start = static_cast<uint32_t>(samples.size());
    // A first page, a middle one and a last one (type 4), whose granule is the sample count. Their
    // sizes are 329, 730 and 128 bytes, so a stream takes 1187 whatever its claimed length.
    for (const Bytes& page :
         {oggPage(0, 300, 2), oggPage(length / 2, 700, 0), oggPage(length, 100, 4)})
      samples.insert(samples.end(), page.begin(), page.end());
    data.streams.emplace_back(start, static_cast<uint32_t>(samples.size()));
  }
  if (!data.streams.empty())
    for (uint32_t i = 0; i < f.overlappingSamples; ++i) {
      // Each round adds a 29-byte end page and a range from the first stream's start to the new
      // end. After one stream at 0 to 1187 the ranges are 0 to 1216, then 0 to 1245, each
      // containing those before it.
      const Bytes page = oggPage(1000, 1, 4);
      samples.insert(samples.end(), page.begin(), page.end());
      data.streams.emplace_back(data.streams.front().first, static_cast<uint32_t>(samples.size()));
    }
  return data;
}

// The preset tables: a preset a bank of the fixture's, one bag and one
// instrument generator each.
void presetTables(const SoundFontFixture& f, Bytes& phdr, Bytes& pbag, Bytes& pgen) {
  const size_t presets = f.presetBanks.size();
  // Runs once past the last preset to write the terminal record, whose bag index closes the last
  // preset's range. Two presets thus give 3 headers and 3 bags.
  for (size_t p = 0; p <= presets; ++p) {
    const uint16_t index = static_cast<uint16_t>(p);
    text(phdr,
         p < f.presetNames.size() ? f.presetNames[p]
         : p < presets            ? "Preset " + std::to_string(p)
                                  : "EOP",
         20);
    u16(phdr, p < f.presetPrograms.size() ? f.presetPrograms[p] : static_cast<uint16_t>(p % 128));
    u16(phdr, p < presets ? f.presetBanks[p] : 0);
    u16(phdr, index);  // one bag a preset
    u32(phdr, 0);
    u32(phdr, 0);
    u32(phdr, 0);
    u16(pbag, index);  // one generator a bag
    u16(pbag, 0);
    // Without the terminal generator, the terminal bag's index equals the number of generators and
    // so points just past the table.
    if (p < presets || f.terminalGenerators) {
      u16(pgen, p < presets ? 41 : 0);  // instrument
      u16(pgen, 0);
    }
  }
}

// The sample headers: the copied ones as given, then one a stream.
Bytes sampleHeaders(const SoundFontFixture& f, SampleData& data) {
  Bytes shdr;
  auto& streams = data.streams;
  const auto& copied = data.copied;
  // A font with neither streams nor copies still gets one sample header, with an empty range.
  if (streams.empty() && copied.empty()) streams.emplace_back(0, 0);
  for (size_t i = 0; i < copied.size(); ++i) {
    // The copied record keeps its name, rate and type; only start and end, at bytes 20 and 24, are
    // moved to where the data now lies in smpl.
    Bytes header = f.copiedSamples[i].header;
    putU32(header, 20, copied[i].first);
    putU32(header, 24, copied[i].second);
    shdr.insert(shdr.end(), header.begin(), header.end());
  }
  // With copied samples the loop starts at the terminal record, so just EOS follows them.
  for (size_t i = copied.empty() ? 0 : streams.size(); i <= streams.size(); ++i) {
    text(shdr, i < streams.size() ? "Sample " + std::to_string(i) : "EOS", 20);
    const bool compressed = i < streams.size() && !f.oggSamples.empty();
    // Compressed samples give their range as byte offsets into smpl, not as counts of 16-bit
    // samples.
    u32(shdr, compressed ? streams[i].first : 0);
    u32(shdr, compressed ? streams[i].second : 0);
    // Loop points, rate, pitch and link stay zero; with the name, the range and the type this
    // makes the 46 bytes of a record.
    shdr.resize(shdr.size() + 16, 0);
    u16(shdr, compressed ? 0x11 : 0);  // mono, Ogg Vorbis
  }
  return shdr;
}

Bytes pdtaList(const SoundFontFixture& f, SampleData& data) {
  Bytes phdr, pbag, pmod, pgen, inst, ibag, imod, igen;
  presetTables(f, phdr, pbag, pgen);
  if (f.terminalGenerators) pmod = zeros(10);
  text(inst, "Instrument", 20);
  u16(inst, 0);
  text(inst, "EOI", 20);
  u16(inst, 1);
  // One instrument with a single bag, closed by the terminal pair. Its sampleID generator names
  // sample 0, so further samples are in the file without an instrument using them.
  u16(ibag, 0);
  u16(ibag, 0);
  u16(ibag, 1);
  u16(ibag, 0);
  if (f.terminalGenerators) imod = zeros(10);
  u16(igen, 53);  // sampleID
  u16(igen, 0);
  if (f.terminalGenerators) {
    u16(igen, 0);
    u16(igen, 0);
  }
  const Bytes shdr = sampleHeaders(f, data);
  return list("pdta", {chunk("phdr", phdr), chunk("pbag", pbag), chunk("pmod", pmod),
                       chunk("pgen", pgen), chunk("inst", inst), chunk("ibag", ibag),
                       chunk("imod", imod), chunk("igen", igen), chunk("shdr", shdr)});
}

}  // namespace

std::vector<uint8_t> buildSoundFont(const SoundFontFixture& f) {
  padding = f.padOddChunks;
  const std::vector<Bytes> info = infoChunks(f);
  // Must run before pdtaList, which writes these offsets into the headers and may add the empty
  // range to `data`.
  SampleData data = sampleData(f);
  std::vector<Bytes> sdta = {chunk("smpl", data.bytes)};
  if (f.sample24Bytes) sdta.push_back(chunk("sm24", zeros(f.sample24Bytes)));
  const Bytes pdta = pdtaList(f, data);
  Bytes body;
  text(body, "sfbk", 4);
  // infoList already holds a complete LIST chunk with its header, so it goes in as it is.
  std::vector<Bytes> parts = {f.infoList.empty() ? list("INFO", info, Bytes(f.infoStrayBytes, 'x'))
                                                 : f.infoList};
  if (f.chunkBetweenLists) parts.push_back(chunk("JUNK", zeros(12)));
  parts.push_back(list("sdta", sdta));
  parts.push_back(pdta);
  for (const Bytes& part : parts) body.insert(body.end(), part.begin(), part.end());
  Bytes riff = chunk("RIFF", body);
  // Back to the default, so that a build without pad bytes does not affect later uses of chunk().
  padding = true;
  return riff;
}

SoundFontFixture fixtureFrom(const std::string& sf3Path, size_t samples) {
  std::ifstream in(sf3Path, std::ios::binary);
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reads past the end give 0, so a truncated file leads to zero sizes and not to an access
  // outside the buffer.
  auto u32At = [&](size_t at) {
    return at + 4 <= file.size() ? uint32_t{file[at]} | uint32_t{file[at + 1]} << 8 |
                                       uint32_t{file[at + 2]} << 16 | uint32_t{file[at + 3]} << 24
                                 : 0u;
  };
  SoundFontFixture fixture;
  fixture.sampleBytes = 0;
  fixture.versionMajor = 3;
  fixture.versionMinor = 0;
  // The first LIST after the RIFF header is INFO in every SoundFont.
  const size_t infoSize = u32At(16);
  // The length test comes first because the subtraction would wrap for a shorter file. A file that
  // cannot be read arrives here empty and gives a fixture without INFO or samples.
  if (file.size() < 20 || infoSize > file.size() - 20) return fixture;
  fixture.infoList.assign(file.begin() + 12,
                          file.begin() + 20 + static_cast<long>(infoSize + infoSize % 2));
  const size_t smpl = findChunk(file, "smpl");
  const size_t shdr = findChunk(file, "shdr");
  if (smpl == std::string::npos || shdr == std::string::npos) return fixture;
  const size_t data = smpl + 8;
  const size_t records = u32At(shdr + 4) / 46;
  // The last record is the terminal one and is left out: 138 bytes are 3 records, 2 of them
  // candidates. Skipped records do not count towards `samples`.
  for (size_t r = 0; r + 1 < records && fixture.copiedSamples.size() < samples; ++r) {
    const size_t at = shdr + 8 + r * 46;
    if (at + 46 > file.size()) break;
    const uint32_t start = u32At(at + 20), end = u32At(at + 24);
    const uint16_t type = static_cast<uint16_t>(file[at + 44] | file[at + 45] << 8);
    if (type != 0x11 || end <= start || data + end > file.size()) continue;  // mono, Ogg Vorbis
    SoundFontFixture::CopiedSample sample;
    sample.header.assign(file.begin() + static_cast<long>(at),
                         file.begin() + static_cast<long>(at + 46));
    sample.data.assign(file.begin() + static_cast<long>(data + start),
                       file.begin() + static_cast<long>(data + end));
    fixture.copiedSamples.push_back(std::move(sample));
  }
  return fixture;
}

void writeSoundFont(const std::string& path, const SoundFontFixture& fixture) {
  const Bytes bytes = buildSoundFont(fixture);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Returns the offset of the id itself: the size is 4 bytes further and the payload 8. It compares
// at each byte instead of walking the chunks, so nested chunks are found, and so are the same
// letters inside other data. An id that is not 4 characters long never matches.
size_t findChunk(const std::vector<uint8_t>& bytes, const std::string& id) {
  for (size_t i = 0; i + 4 <= bytes.size(); ++i)
    if (std::string_view(reinterpret_cast<const char*>(bytes.data() + i), 4) == id) return i;
  return std::string::npos;
}

// Overwrites in place and never grows the vector: 0x11223344 becomes 44 33 22 11, and an offset
// past the end throws std::out_of_range.
void putU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}

void putU16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
  bytes.at(offset) = static_cast<uint8_t>(value);
  bytes.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

}  // namespace bankvox::testing
