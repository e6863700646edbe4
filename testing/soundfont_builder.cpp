#include "testing/soundfont_builder.h"

#include <fstream>
#include <string_view>

namespace bankvox::testing {

namespace {

using Bytes = std::vector<uint8_t>;

void u16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void u32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void text(Bytes& b, std::string_view s, size_t width) {
  for (size_t i = 0; i < width; ++i) b.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
}

Bytes chunk(std::string_view id, const Bytes& payload) {
  Bytes b;
  text(b, id, 4);
  u32(b, static_cast<uint32_t>(payload.size()));
  b.insert(b.end(), payload.begin(), payload.end());
  if (payload.size() % 2) b.push_back(0);
  return b;
}

Bytes list(std::string_view type, const std::vector<Bytes>& children) {
  Bytes payload;
  text(payload, type, 4);
  for (const Bytes& c : children) payload.insert(payload.end(), c.begin(), c.end());
  return chunk("LIST", payload);
}

Bytes zeros(size_t n) { return Bytes(n, 0); }

}  // namespace

std::vector<uint8_t> buildSoundFont(const SoundFontFixture& f) {
  const size_t presets = f.presetBanks.size();
  Bytes ifil;
  u16(ifil, f.versionMajor);
  u16(ifil, f.versionMinor);
  std::vector<Bytes> info = {chunk("ifil", ifil), chunk("isng", Bytes{'E', 'M', 'U', '8', '0', '0', '0', 0})};
  if (f.withName) {
    Bytes name(f.name.begin(), f.name.end());
    name.push_back(0);
    if (name.size() % 2 && !f.oddSizedName) name.push_back(0);
    info.push_back(chunk("INAM", name));
  }
  std::vector<Bytes> sdta = {chunk("smpl", zeros(f.sampleBytes))};
  if (f.sample24Bytes) sdta.push_back(chunk("sm24", zeros(f.sample24Bytes)));

  Bytes phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;
  for (size_t p = 0; p <= presets; ++p) {
    const uint16_t index = static_cast<uint16_t>(p);
    text(phdr, p < presets ? "Preset " + std::to_string(p) : "EOP", 20);
    u16(phdr, static_cast<uint16_t>(p % 128));
    u16(phdr, p < presets ? f.presetBanks[p] : 0);
    u16(phdr, index);  // one bag a preset
    u32(phdr, 0);
    u32(phdr, 0);
    u32(phdr, 0);
    u16(pbag, index);  // one generator a bag
    u16(pbag, 0);
    if (p < presets || f.terminalGenerators) {
      u16(pgen, p < presets ? 41 : 0);  // instrument
      u16(pgen, 0);
    }
  }
  if (f.terminalGenerators) pmod = zeros(10);
  text(inst, "Instrument", 20);
  u16(inst, 0);
  text(inst, "EOI", 20);
  u16(inst, 1);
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
  for (const char* name : {"Sample", "EOS"}) {
    text(shdr, name, 20);
    shdr.resize(shdr.size() + 26, 0);
  }
  const Bytes pdta = list("pdta", {chunk("phdr", phdr), chunk("pbag", pbag), chunk("pmod", pmod),
                                   chunk("pgen", pgen), chunk("inst", inst), chunk("ibag", ibag),
                                   chunk("imod", imod), chunk("igen", igen), chunk("shdr", shdr)});
  Bytes body;
  text(body, "sfbk", 4);
  for (const Bytes& part : {list("INFO", info), list("sdta", sdta), pdta})
    body.insert(body.end(), part.begin(), part.end());
  return chunk("RIFF", body);
}

void writeSoundFont(const std::string& path, const SoundFontFixture& fixture) {
  const Bytes bytes = buildSoundFont(fixture);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

size_t findChunk(const std::vector<uint8_t>& bytes, const std::string& id) {
  for (size_t i = 0; i + 4 <= bytes.size(); ++i)
    if (std::string_view(reinterpret_cast<const char*>(bytes.data() + i), 4) == id) return i;
  return std::string::npos;
}

void putU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}

void putU16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
  bytes.at(offset) = static_cast<uint8_t>(value);
  bytes.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

}  // namespace bankvox::testing
