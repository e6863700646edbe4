// A SoundFont as the patch records a card's wavetable synth is loaded
// with: for each preset, the samples its zones play that were not sent
// yet, then one voice record for each of its zones, the generators of
// preset and instrument zone summed and put in the chip's units.
#pragma once

#include <sound/sfnt_info.h>

#include <cstdint>
#include <string>
#include <vector>

#include "manager/emux/font_zones.h"
#include "manager/soundfont/byte_source.h"
#include "manager/soundfont/font_presets.h"

namespace sfman::emux {

struct VoiceRecord {
  soundfont_voice_rec_hdr header{};
  soundfont_voice_info info{};
};

struct LoadStep {
  bool isSample = false;
  uint32_t sample = 0;  // for a sample step
  VoiceRecord voice;    // for a voice step
};

struct LoadPlan {
  std::vector<LoadStep> steps;
  uint64_t sampleBytes = 0;            // the card memory the samples take
  std::vector<uint16_t> skippedBanks;  // melodic banks that land past the last one
  // The zones a file's presets reach, when more than a card is sent
  // (kMaxVoices): no step is planned then.
  uint64_t tooManyVoices = 0;
};

// Each voice is a record the driver keeps in the kernel's memory; the
// largest General MIDI fonts have some tens of thousands.
inline constexpr uint64_t kMaxVoices = 1u << 20;

// The bank the card plays a preset of bank `presetBank` at, for a font
// loaded at `bank`: bank + presetBank for a melodic one, 128 for a drum
// kit, -1 where it cannot be reached (past bank 127, or a bank past 128).
int cardBank(uint16_t bank, uint16_t presetBank);

// What the card plays of a font loaded at `bank`, as presetsAt lists it.
std::vector<bankvox::BankPreset> presetsOnCard(uint16_t bank,
                                               const std::vector<PresetHeader>& headers);

// The records for a font loaded at `bank`: a melodic preset of bank b
// plays at bank + b, a percussion preset (bank 128) at 128. `font`'s
// sample sizes may grow where a voice needs room for a blank loop.
LoadPlan planLoad(FontZones& font, uint16_t bank);

// Each record as the card's load call takes it: the patch header, then
// its data.
std::vector<uint8_t> openRecord(const std::string& name);
std::vector<uint8_t> closeRecord();
std::vector<uint8_t> sampleRecord(ByteSource& source, const FontZones& font, uint32_t sample);
std::vector<uint8_t> voiceRecord(const VoiceRecord& voice);

}  // namespace sfman::emux
