// The walk from preset zones to instrument zones, and each voice's
// generators as one table: the instrument's global zone under its own,
// the defaults where neither sets one, then the preset's zone added on
// (ranges intersected; a few generators the preset replaces).
#include "manager/emux/patch_records.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>

#include "manager/emux/chip_units.h"

namespace sfman::emux {

// Plans the load of a font onto a card and builds the byte records that carry it. planLoad bounds
// the voice count, pads samples, then walks the presets through eachVoice, which hands over merged
// tables that voiceInfo turns into chip registers. The plan's steps are later turned into bytes by
// sampleRecord and voiceRecord, which put a patch header before their data. Padding has to come
// before voices and samples are built, as both read the grown headers, so sampleRecord needs the
// same FontZones that planLoad changed. cardBank settles the bank for planLoad and presetsOnCard
// alike, so what is listed and what is loaded agree.
int cardBank(uint16_t bank, uint16_t presetBank) {
  constexpr uint16_t kPercussion = 128;
  if (presetBank == kPercussion) return kPercussion;
  const int target = bank + presetBank;
  return presetBank < kPercussion && target <= 127 ? target : -1;
}

namespace {

// One past RootKey, the highest index in use. Table::take drops operators from 59 up, which keeps
// a file's number from indexing past the arrays.
constexpr size_t kGenerators = 59;  // the ones the chip has a use for
// The values are the file's own generator numbers and index Table and kRules directly. The two
// runs of eight from ModEnvDelay and VolEnvDelay must keep the same order, since setEnvelope
// reaches their members by offset.
enum Gen : uint8_t {
  StartOffset = 0,
  EndOffset = 1,
  LoopStartOffset = 2,
  LoopEndOffset = 3,
  StartCoarse = 4,
  ModLfoToPitch = 5,
  VibLfoToPitch = 6,
  ModEnvToPitch = 7,
  FilterFc = 8,
  FilterQ = 9,
  ModLfoToFilterFc = 10,
  ModEnvToFilterFc = 11,
  EndCoarse = 12,
  ModLfoToVolume = 13,
  Chorus = 15,
  Reverb = 16,
  Pan = 17,
  ModLfoDelay = 21,
  ModLfoFreq = 22,
  VibLfoDelay = 23,
  VibLfoFreq = 24,
  ModEnvDelay = 25,
  ModEnvAttack = 26,
  ModEnvHold = 27,
  ModEnvDecay = 28,
  ModEnvSustain = 29,
  ModEnvRelease = 30,
  KeyToModEnvHold = 31,
  KeyToModEnvDecay = 32,
  VolEnvDelay = 33,
  VolEnvAttack = 34,
  VolEnvHold = 35,
  VolEnvDecay = 36,
  VolEnvSustain = 37,
  VolEnvRelease = 38,
  KeyToVolEnvHold = 39,
  KeyToVolEnvDecay = 40,
  Instrument = 41,
  KeyRange = 43,
  VelRange = 44,
  LoopStartCoarse = 45,
  Keynum = 46,
  Velocity = 47,
  Attenuation = 48,
  LoopEndCoarse = 50,
  CoarseTune = 51,
  FineTune = 52,
  SampleId = 53,
  SampleModes = 54,
  ScaleTuning = 56,
  ExclusiveClass = 57,
  RootKey = 58
};

// How a preset zone's amount meets the instrument zone's.
enum class Merge : uint8_t { Add, Replace, Range, KeepInstrument };

struct GeneratorRule {
  Merge merge = Merge::Add;
  int16_t fallback = 0;         // where no zone sets it
  // Enforced in Table::take, before any merge: such an amount never enters the preset's table, so
  // mergePreset finds nothing to apply and the instrument's value or the fallback stands.
  bool instrumentOnly = false;  // a preset zone's amount is ignored
};

// Low byte 0 and high byte 127, so a zone that names no range covers keys or velocities 0 to 127.
constexpr int16_t kFullRange = 127 << 8;

// Generators not named here keep the defaults of GeneratorRule: amounts add, and an unset one
// counts as 0.
constexpr std::array<GeneratorRule, kGenerators> makeRules() {
  std::array<GeneratorRule, kGenerators> rules{};
  for (const Gen g : {StartOffset, EndOffset, LoopStartOffset, LoopEndOffset, StartCoarse,
                      EndCoarse, LoopStartCoarse, LoopEndCoarse})
    rules[g].instrumentOnly = true;
  // In absolute cents, about 20 kHz: a filter left practically open. A preset's amount adds to
  // this, so -1500 over a silent instrument gives 12000.
  rules[FilterFc].fallback = 13500;
  // Times are in timecents, where 0 would mean a whole second; -12000 is 2^-10 s, about a
  // millisecond. Sustain levels and key scaling are not times and keep 0.
  for (const Gen g :
       {ModLfoDelay, VibLfoDelay, ModEnvDelay, ModEnvAttack, ModEnvHold, ModEnvDecay, ModEnvRelease,
        VolEnvDelay, VolEnvAttack, VolEnvHold, VolEnvDecay, VolEnvRelease})
    rules[g].fallback = -12000;
  rules[Instrument].merge = Merge::KeepInstrument;
  rules[SampleId].merge = Merge::KeepInstrument;
  rules[KeyRange] = {Merge::Range, kFullRange, false};
  rules[VelRange] = {Merge::Range, kFullRange, false};
  // -1 stands for "no fixed key" and reaches the record's fixkey as it is; 0 would be a real key.
  rules[Keynum] = {Merge::Replace, -1, true};
  rules[Velocity] = {Merge::Replace, -1, true};
  rules[SampleModes] = {Merge::Replace, 0, true};
  rules[55] = {Merge::Replace, 0, false};
  // Cents per key: 100 is the ordinary semitone step. A preset's amount adds to it.
  rules[ScaleTuning].fallback = 100;
  rules[ExclusiveClass] = {Merge::Replace, 0, true};
  rules[RootKey] = {Merge::Replace, -1, true};
  return rules;
}
constexpr std::array<GeneratorRule, kGenerators> kRules = makeRules();

// Amounts are 16-bit and add as 16-bit values.
struct Table {
  std::array<int16_t, kGenerators> value{};
  // Tells an amount of 0 that a zone gave from one that no zone gave; the fallback is for the
  // second case.
  std::array<bool, kGenerators> set{};

  // Amounts overwrite what is there, so the last of a repeated generator wins, and a zone taken
  // after the global one overrides it.
  void take(const Zone& zone, bool presetLevel) {
    for (const Generator& gen : zone) {
      // The bound is tested first because the second test indexes kRules with the same number.
      if (gen.oper >= kGenerators || (presetLevel && kRules[gen.oper].instrumentOnly)) continue;
      value[gen.oper] = gen.amount;
      set[gen.oper] = true;
    }
  }
  int at(Gen g) const { return value[g]; }
};

int low(int range) { return range & 0xff; }
// The mask drops the sign bits of a negative amount: -256 is 0xff00 and gives 255, which sane then
// refuses.
int high(int range) { return (range >> 8) & 0xff; }

// Expects `voice` to hold the instrument's amounts alone and leaves it whole. To be run once per
// voice, as a second run would add the preset's amounts again.
void mergePreset(Table& voice, const Table& preset) {
  for (size_t g = 0; g < kGenerators; ++g) {
    // The fallback goes in before the preset is looked at, so that an added amount lands on the
    // default and not on 0.
    if (!voice.set[g]) voice.value[g] = kRules[g].fallback;
    // Leaves `set` as the instrument had it, even though the fallback is now in `value`. setPitch
    // relies on this to see whether a root key was given.
    if (!preset.set[g]) continue;
    const int16_t amount = preset.value[g];
    switch (kRules[g].merge) {
      case Merge::Add:
        // The sum is made as int and wraps on the way back: 13500 + 20000 = 33500 is stored as
        // -32036.
        voice.value[g] = static_cast<int16_t>(voice.value[g] + amount);
        break;
      case Merge::Replace:
        voice.value[g] = amount;
        break;
      case Merge::KeepInstrument:
        if (!voice.set[g]) voice.value[g] = amount;
        break;
      case Merge::Range:
        // Taken as it stands, not cut to the fallback's 0 to 127, so a preset range with a high of
        // 200 is refused by sane instead of being clipped.
        if (!voice.set[g]) {
          voice.value[g] = amount;
        } else {
          // 40-80 with 60-100 gives 60-80. Ranges that do not meet cross over: 0-10 with 60-100
          // gives low 60 and high 10, which sane refuses.
          const int lo = std::max(low(amount), low(voice.value[g]));
          const int hi = std::min(high(amount), high(voice.value[g]));
          voice.value[g] = static_cast<int16_t>((hi & 0xff) << 8 | (lo & 0xff));
        }
        break;
    }
    voice.set[g] = true;
  }
}

// Testing the high end against 127 is enough, as the low end is no greater.
bool sane(int range) { return low(range) <= high(range) && high(range) <= 127; }

// A zone that names neither an instrument nor a sample anywhere in its list; an empty zone counts
// too. eachZone asks this of the first zone alone.
bool isGlobal(const Zone& zone) {
  return std::none_of(zone.begin(), zone.end(), [](const Generator& gen) {
    return gen.oper == Instrument || gen.oper == SampleId;
  });
}

// The zones after a global one, each with the global zone under it.
template <typename Visit>
void eachZone(const std::vector<Zone>& zones, bool presetLevel, Visit visit) {
  const bool hasGlobal = !zones.empty() && isGlobal(zones.front());
  for (size_t z = hasGlobal ? 1 : 0; z < zones.size(); ++z) {
    // A fresh table for every zone, so that no amount carries over from the zone before.
    Table table;
    if (hasGlobal) table.take(zones.front(), presetLevel);
    table.take(zones[z], presetLevel);
    visit(table);
  }
}

// Every voice of a preset, its table whole.
template <typename Visit>
void eachVoice(const FontZones& font, const PresetZones& preset, Visit visit) {
  eachZone(preset.zones, true, [&](const Table& presetTable) {
    if (!presetTable.set[Instrument]) return;
    // Indexes are unsigned in the file but held as int16_t: 40000 is stored as -25536 and becomes
    // 40000 again here.
    const auto instrument = static_cast<uint16_t>(presetTable.at(Instrument));
    if (instrument >= font.instruments.size()) return;
    // `voice` is taken by value because the merge changes it, while presetTable is reused
    // unchanged for the instrument's next zone.
    eachZone(font.instruments[instrument], false, [&](Table voice) {
      // A zone with no sample after the first is no voice.
      if (!voice.set[SampleId]) return;
      // Must follow the SampleId test: the merge would fill in a sample named by the preset zone,
      // and a zone without one would pass for a voice. The range tests need the merged ranges and
      // so come after.
      mergePreset(voice, presetTable);
      if (!sane(voice.at(KeyRange)) || !sane(voice.at(VelRange))) return;
      // The visitors index font.samples with this id without a check of their own.
      if (static_cast<uint16_t>(voice.at(SampleId)) >= font.samples.size()) return;
      visit(voice);
    });
  });
}

// Modes 1 and 3 loop; any other value is treated as played once and gets the blank loop.
bool loops(const Table& voice) { return voice.at(SampleModes) == 1 || voice.at(SampleModes) == 3; }

// Masking keeps a negative low byte out of the high one: -1 becomes 0xff and leaves the upper
// eight bits alone.
uint16_t word(unsigned highByte, unsigned lowByte) {
  return static_cast<uint16_t>((highByte & 0xff) << 8 | (lowByte & 0xff));
}

// The coarse amount counts steps of 32768 words: coarse 1 with fine -100 is 32668. Even the
// extreme 16-bit amounts stay within 32 bits.
int32_t address(const Table& voice, Gen coarse, Gen fine) {
  return voice.at(coarse) * 32768 + voice.at(fine);
}

// The four positions are offsets to the sample's own addresses, which sampleRecord sends
// separately, and not addresses themselves.
void setSample(soundfont_voice_info& info, const Table& voice, const SampleHeader& sample) {
  info.sample = static_cast<uint16_t>(voice.at(SampleId));
  info.start = address(voice, StartCoarse, StartOffset);
  info.end = address(voice, EndCoarse, EndOffset);
  info.loopstart = address(voice, LoopStartCoarse, LoopStartOffset);
  info.loopend = address(voice, LoopEndCoarse, LoopEndOffset);
  info.rate_offset = rateOffsetUnits(sample.sampleRate);
  info.mode = (sample.type & 0x8000) ? uint16_t{SNDRV_SFNT_MODE_ROMSOUND} : uint16_t{0};
  if (loops(voice)) {
    info.mode = static_cast<uint16_t>(info.mode | SNDRV_SFNT_MODE_LOOPING);
  } else {
    // Played once: a short loop in the blank words after its end.
    // Wrapped to the record's 32 bits, as the chip's addresses are.
    info.loopstart = static_cast<int32_t>(int64_t{sample.end} + 8 - sample.startLoop);
    // With end 100, a tail of 48 and loop points 10 and 90, the offsets are 98 and 50. Added to
    // the loop points they give a loop from 108 to 140, eight blank words clear of either end of
    // the tail. They replace the zone's own loop offsets set above.
    info.loopend =
        static_cast<int32_t>(int64_t{sample.end} + sample.blankTail - 8 - sample.endLoop);
  }
}

// Of the master volume's 70%.
constexpr uint8_t kAmplitude = 70 * 127 / 100;

void setLevels(soundfont_voice_info& info, const Table& voice) {
  info.low = static_cast<uint8_t>(low(voice.at(KeyRange)));
  info.high = static_cast<uint8_t>(high(voice.at(KeyRange)));
  info.vellow = static_cast<uint8_t>(low(voice.at(VelRange)));
  info.velhigh = static_cast<uint8_t>(high(voice.at(VelRange)));
  info.fixkey = static_cast<int8_t>(voice.at(Keynum));
  info.fixvel = static_cast<int8_t>(voice.at(Velocity));
  info.pan = panUnits(voice.at(Pan));
  info.fixpan = -1;
  info.amplitude = kAmplitude;
  info.attenuation = attenuationUnits(voice.at(Attenuation));
  info.parm.chorus = effectSendUnits(voice.at(Chorus));
  info.parm.reverb = effectSendUnits(voice.at(Reverb));
  info.parm.cutoff = cutoffUnits(voice.at(FilterFc));
  info.parm.filterQ = filterQUnits(voice.at(FilterQ));
  info.exclusiveClass = static_cast<int16_t>(voice.at(ExclusiveClass));
}

// Reads info.high, so setLevels must have run. With a zone ending at key 20, a root of 80 meets
// the limit of 20 + 60 and becomes 20.
void setPitch(soundfont_voice_info& info, const Table& voice, const SampleHeader& sample) {
  info.scaleTuning = static_cast<int16_t>(voice.at(ScaleTuning));
  int root = sample.originalPitch;
  // Comes out as the zone's root key itself: a sample at 60 with a root key of 64 gives 60 + 4.
  // `set` is asked because the fallback of -1 must not be taken for a key.
  if (voice.set[RootKey]) root += voice.at(RootKey) - sample.originalPitch;
  // In cents: a correction of -5, a coarse tune of 2 and a fine tune of 10 make 205.
  const int tune = sample.pitchCorrection + voice.at(CoarseTune) * 100 + voice.at(FineTune);
  root = static_cast<int16_t>(root);
  // A root far above the zone's keys is taken as five octaves lower.
  if (root >= info.high + 60) root -= 60;
  info.root = static_cast<int16_t>(root);
  info.tune = static_cast<int16_t>(tune);
}

// One envelope's registers. Its eight generators stand in one order from
// its delay for both envelopes: delay, attack, hold, decay, sustain,
// release, key to hold, key to decay.
struct EnvelopeRegisters {
  // The members are references, so setEnvelope writes straight into the voice's parm. setEnvelopes
  // binds them by position, and two swapped registers of one type would still compile.
  uint16_t& delay;
  uint16_t& attackHold;
  uint16_t& decaySustain;
  uint16_t& release;
  int16_t& keyToHold;
  int16_t& keyToDecay;
};

void setEnvelope(const EnvelopeRegisters& out, const Table& voice, Gen delay) {
  // For example, 4 after the delay is sustain for both: 25 + 4 = 29 and 33 + 4 = 37.
  const auto amount = [&](size_t after) { return static_cast<int>(voice.value[delay + after]); };
  out.delay = delayUnits(amount(0));
  out.attackHold = attackHoldUnits(amount(1), amount(2));
  out.decaySustain = word(sustainUnits(amount(4)), decayUnits(amount(3)));
  // The release time goes through the same conversion as decay, with 0x80 in the byte where
  // decaySustain carries the sustain level.
  out.release = word(0x80, decayUnits(amount(5)));
  out.keyToHold = static_cast<int16_t>(amount(6));
  out.keyToDecay = static_cast<int16_t>(amount(7));
}

void setEnvelopes(soundfont_voice_parm& parm, const Table& voice) {
  setEnvelope({parm.moddelay, parm.modatkhld, parm.moddcysus, parm.modrelease, parm.modkeyhold,
               parm.modkeydecay},
              voice, ModEnvDelay);
  parm.pefe = word(pitchShiftUnits(voice.at(ModEnvToPitch)),
                   cutoffShiftUnits(voice.at(ModEnvToFilterFc), 6));
  setEnvelope({parm.voldelay, parm.volatkhld, parm.voldcysus, parm.volrelease, parm.volkeyhold,
               parm.volkeydecay},
              voice, VolEnvDelay);
}

// The first LFO's settings are spread over two words, pitch and filter depth in fmmod, volume
// depth and frequency in tremfrq. The second moves pitch alone, so its depth and frequency share
// one.
void setLfos(soundfont_voice_parm& parm, const Table& voice) {
  parm.lfo1delay = delayUnits(voice.at(ModLfoDelay));
  parm.fmmod = word(pitchShiftUnits(voice.at(ModLfoToPitch)),
                    cutoffShiftUnits(voice.at(ModLfoToFilterFc), 3));
  parm.tremfrq =
      word(tremoloUnits(voice.at(ModLfoToVolume)), lfoFrequencyUnits(voice.at(ModLfoFreq)));
  parm.lfo2delay = delayUnits(voice.at(VibLfoDelay));
  parm.fm2frq2 =
      word(pitchShiftUnits(voice.at(VibLfoToPitch)), lfoFrequencyUnits(voice.at(VibLfoFreq)));
}

soundfont_voice_info voiceInfo(const Table& voice, const SampleHeader& sample) {
  // Zeroed, so that fields no setter writes are sent as 0.
  soundfont_voice_info info{};
  setSample(info, voice, sample);
  setLevels(info, voice);
  setPitch(info, voice, sample);
  setEnvelopes(info.parm, voice);
  setLfos(info.parm, voice);
  return info;
}

// A sample played once whose file leaves under 8 blank words before the
// next gets a blank tail of its own, for the loop the chip needs.
void padSamplesPlayedOnce(FontZones& font) {
  for (const PresetZones& preset : font.presets)
    eachVoice(font, preset, [&](const Table& voice) {
      // The headers are changed while eachVoice walks the same font. That holds because the walk
      // reads just the number of samples, which stays the same.
      SampleHeader& sample = font.samples[static_cast<uint16_t>(voice.at(SampleId))];
      // A tail already longer than 8 words is kept. A sample padded for an earlier voice has 48
      // and stops here, so it is not padded again.
      if (loops(voice) || sample.blankTail > 8) return;
      sample.blankTail = 48;
      // A sample the card does not keep stays at 0 words. The others get a size worked out afresh
      // from their data, such as 100 + 48 = 148, summed in 64 bits and capped at what the field
      // holds.
      if (sample.words > 0)
        sample.words = static_cast<int32_t>(
            std::min<int64_t>(int64_t{sample.end} - sample.start + 48, INT32_MAX));
    });
}

// Copies the object's bytes as they lie in memory, padding and host byte order included, so T must
// be a plain struct like the driver's.
template <typename T>
void append(std::vector<uint8_t>& out, const T& value) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
  out.insert(out.end(), bytes, bytes + sizeof value);
}

// `length` is the number of data bytes the caller appends next; it goes into the header and must
// match them. Reserving for both spares the appends a reallocation.
std::vector<uint8_t> patchHeader(short type, size_t length) {
  soundfont_patch_info patch{};
  patch.key = SNDRV_OSS_SOUNDFONT_PATCH;
  patch.len = static_cast<int>(length);
  patch.type = type;
  std::vector<uint8_t> out;
  out.reserve(sizeof patch + length);
  append(out, patch);
  return out;
}

// At most the voices the presets reach, counted without building them: a
// small file can have many presets reach one instrument of many zones.
uint64_t voicesReached(const FontZones& font) {
  // An upper bound: global zones and zones without a sample are counted too, though eachVoice
  // drops them. The sum is 64-bit because presets and zones multiply, as 2048 presets over 1024
  // zones make 2,097,152.
  uint64_t voices = 0;
  for (const PresetZones& preset : font.presets)
    for (const Zone& zone : preset.zones)
      for (const Generator& gen : zone)
        if (gen.oper == Instrument && static_cast<uint16_t>(gen.amount) < font.instruments.size())
          voices += font.instruments[static_cast<uint16_t>(gen.amount)].size();
  return voices;
}

}  // namespace

LoadPlan planLoad(FontZones& font, uint16_t bank) {
  LoadPlan plan;
  // Checked before anything is touched, so a refused font keeps its sample sizes.
  if (const uint64_t voices = voicesReached(font); voices > kMaxVoices) {
    plan.tooManyVoices = voices;
    return plan;
  }
  // Done for the whole font first: a later preset may be the one that plays a sample once, and by
  // then its size would have been counted and voices built from its old tail.
  padSamplesPlayedOnce(font);
  std::set<uint32_t> sent;
  std::map<uint8_t, int> voicesOfProgram;
  for (const PresetZones& preset : font.presets) {
    if (preset.program > 127 || preset.zones.empty()) continue;
    const int target = cardBank(bank, preset.bank);
    if (target < 0) {
      // Banks above 128 are passed over without a report, as are presets dropped for their program
      // number.
      if (preset.bank < 128) plan.skippedBanks.push_back(preset.bank);
      continue;
    }
    // Held back while new sample steps go straight into the plan, so a preset's samples precede
    // its voices. Voices on samples A, B, A give the steps A, B and then three voices.
    std::vector<LoadStep> voices;
    eachVoice(font, preset, [&](const Table& voice) {
      const auto id = static_cast<uint16_t>(voice.at(SampleId));
      // True the first time an id is seen in the whole plan, so a sample shared between zones or
      // presets is sent and counted once.
      if (sent.insert(id).second) {
        plan.steps.push_back({true, id, {}});
        // Two bytes a word, 148 words being 296. A negative size counts as 0 and does not turn
        // into a huge unsigned number.
        plan.sampleBytes += static_cast<uint64_t>(std::max(font.samples[id].words, 0)) * 2;
      }
      LoadStep step;
      step.voice.header.bank = static_cast<uint8_t>(target);
      step.voice.header.instr = static_cast<uint8_t>(preset.program);
      step.voice.header.nvoices = 1;
      // The first voice of a program replaces what the font had for it.
      step.voice.header.write_mode = ++voicesOfProgram[step.voice.header.instr] == 1
                                         ? SNDRV_SFNT_WR_REPLACE
                                         : SNDRV_SFNT_WR_APPEND;
      step.voice.info = voiceInfo(voice, font.samples[id]);
      voices.push_back(step);
    });
    plan.steps.insert(plan.steps.end(), voices.begin(), voices.end());
  }
  // Sorting brings equal banks together, which std::unique needs to drop the repeats left by
  // several presets of one bank.
  std::sort(plan.skippedBanks.begin(), plan.skippedBanks.end());
  plan.skippedBanks.erase(std::unique(plan.skippedBanks.begin(), plan.skippedBanks.end()),
                          plan.skippedBanks.end());
  return plan;
}

std::vector<uint8_t> openRecord(const std::string& name) {
  soundfont_open_parm open{};
  open.type = 2;  // a General MIDI and GS set
  // A longer name is cut one byte short of the field, so the zero from the initialiser still ends
  // it.
  std::memcpy(open.name, name.data(), std::min(name.size(), sizeof open.name - 1));
  std::vector<uint8_t> out = patchHeader(SNDRV_SFNT_OPEN_PATCH, sizeof open);
  append(out, open);
  return out;
}

std::vector<uint8_t> closeRecord() { return patchHeader(SNDRV_SFNT_CLOSE_PATCH, 0); }

// `sample` is an index into font.samples and is not checked here; the ids in planLoad's steps are
// within range.
std::vector<uint8_t> sampleRecord(ByteSource& source, const FontZones& font, uint32_t sample) {
  const SampleHeader& header = font.samples[sample];
  const std::vector<int16_t> words = sampleWords(source, font, header);
  soundfont_sample_info info{};
  info.sample = static_cast<uint16_t>(sample);
  info.start = header.start;
  info.end = header.end;
  info.loopstart = header.startLoop;
  info.loopend = header.endLoop;
  // The size comes from the words actually returned, so it agrees with the header's length and
  // with the bytes appended below.
  info.size = static_cast<int>(words.size());
  std::vector<uint8_t> out = patchHeader(SNDRV_SFNT_LOAD_DATA, sizeof info + words.size() * 2);
  append(out, info);
  const auto* bytes = reinterpret_cast<const uint8_t*>(words.data());
  out.insert(out.end(), bytes, bytes + words.size() * 2);
  return out;
}

std::vector<uint8_t> voiceRecord(const VoiceRecord& voice) {
  std::vector<uint8_t> out =
      patchHeader(SNDRV_SFNT_LOAD_INFO, sizeof voice.header + sizeof voice.info);
  append(out, voice.header);
  append(out, voice.info);
  return out;
}

}  // namespace sfman::emux

namespace sfman::emux {

std::vector<bankvox::BankPreset> presetsOnCard(uint16_t bank,
                                               const std::vector<PresetHeader>& headers) {
  std::vector<PresetHeader> played;
  for (const PresetHeader& header : headers) {
    const int target = cardBank(bank, header.bank);
    // The same two limits planLoad applies, so a preset that cannot be loaded is not listed
    // either.
    if (target < 0 || header.program > 127) continue;
    PresetHeader at = header;
    at.bank = static_cast<uint16_t>(target);  // a kit's stays 128: still a kit
    played.push_back(at);
  }
  // cardBank has already added `bank` to the headers, hence the 0.
  return presetsAt(0, played);
}

}  // namespace sfman::emux
