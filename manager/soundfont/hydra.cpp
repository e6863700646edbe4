// The hydra's cross references, checked the way a synth follows them when
// it builds presets: each preset's bags, each bag's generators and
// modulators, each preset zone's instrument and each instrument zone's
// sample. The tables that 16-bit indices reach are small; the three header
// tables are read in blocks, whatever their size.
#include <algorithm>
#include <bitset>

#include "base/printable_text.h"
#include "manager/platform/debug_log.h"
#include "manager/soundfont/hydra.h"
#include "manager/soundfont/synth_hazards.h"

namespace sfman::soundfont {

namespace {

constexpr uint16_t kInstrumentGenerator = 41;
constexpr uint16_t kSampleIdGenerator = 53;

// A refusal that names the list, the table's chunk, its offset and size.
bool refuse(const Chunk& chunk, const std::string& what, Fault& fault) {
  fault = {chunk.id, "LIST pdta: " + describeChunk(chunk) + ": " + what};
  return false;
}

bool unreadable(const Chunk& chunk, Fault& fault) { return refuse(chunk, "cannot be read", fault); }

// The bag index of every header record (at `offset`) starts at 0 and
// never goes down; `terminal` gets the terminal record's. `visit` sees each
// real record.
template <typename Visit>
bool headerBags(Records& records, const Chunk& chunk, uint32_t offset, uint16_t& terminal,
                Fault& fault, Visit visit) {
  uint16_t previous = 0;
  for (uint32_t r = 0; r < records.count(); ++r) {
    const uint8_t* record = records.at(r);
    if (!record) return unreadable(chunk, fault);
    const uint16_t bag = u16(record + offset);
    if (r == 0 && bag != 0)
      return refuse(chunk, "the bag index of record 0 is " + std::to_string(bag) + ", not 0",
                    fault);
    if (bag < previous)
      return refuse(chunk,
                    "the bag index of record " + std::to_string(r) + " goes down (" +
                        std::to_string(bag) + " after " + std::to_string(previous) + ")",
                    fault);
    previous = bag;
    if (r + 1 < records.count()) visit(record);
  }
  terminal = previous;
  return true;
}

// The terminal record's index must end the table it points into: exactly
// at its terminal record, or (for generators and modulators, whose terminal
// record some writers leave out) just past its last one.
enum class Terminal { Required, MayBeMissing };
// A table that the terminal record of another table points into.
struct PointedTable {
  const char* name;
  uint32_t count;
  Terminal terminal;
};
// The terminal record that points: its chunk, its index, what it counts.
struct Pointer {
  const Chunk& chunk;
  uint32_t record;
  const char* what;
};
bool endsTable(uint32_t terminal, const PointedTable& table, const Pointer& from, Fault& fault) {
  if (terminal + 1 == table.count ||
      (table.terminal == Terminal::MayBeMissing && terminal == table.count))
    return true;
  return refuse(from.chunk,
                "the " + std::string(from.what) + " index " + std::to_string(terminal) +
                    " of its terminal record " + std::to_string(from.record) + " does not end " +
                    table.name + " (" + std::to_string(table.count) + " records)",
                fault);
}

struct Bags {
  std::vector<uint8_t> bytes;
  uint32_t count = 0;
  uint16_t generator(uint32_t r) const { return u16(bytes.data() + r * 4); }
  uint16_t modulator(uint32_t r) const { return u16(bytes.data() + r * 4 + 2); }
};

// The generator and modulator tables that a bag table's records point into.
struct ZoneTables {
  PointedTable generators, modulators;
};

bool readBags(ByteSource& source, const Chunk& chunk, const ZoneTables& tables, Bags& bags,
              Fault& fault) {
  bags.count = chunk.size / 4;
  bags.bytes.resize(chunk.size);
  if (!source.read(chunk.data(), chunk.size, bags.bytes.data())) return unreadable(chunk, fault);
  if (bags.generator(0) != 0 || bags.modulator(0) != 0)
    return refuse(chunk,
                  "record 0's generator and modulator indices are " +
                      std::to_string(bags.generator(0)) + " and " +
                      std::to_string(bags.modulator(0)) + ", not 0",
                  fault);
  for (uint32_t r = 1; r < bags.count; ++r) {
    if (bags.generator(r) < bags.generator(r - 1))
      return refuse(chunk,
                    "the generator index of record " + std::to_string(r) + " goes down (" +
                        std::to_string(bags.generator(r)) + " after " +
                        std::to_string(bags.generator(r - 1)) + ")",
                    fault);
    if (bags.modulator(r) < bags.modulator(r - 1))
      return refuse(chunk,
                    "the modulator index of record " + std::to_string(r) + " goes down (" +
                        std::to_string(bags.modulator(r)) + " after " +
                        std::to_string(bags.modulator(r - 1)) + ")",
                    fault);
  }
  const uint32_t last = bags.count - 1;
  return endsTable(bags.generator(last), tables.generators, {chunk, last, "generator"}, fault) &&
         endsTable(bags.modulator(last), tables.modulators, {chunk, last, "modulator"}, fault);
}

// Each zone's first generator `oper` (its last one, by the format's rules)
// must point at a real record of the table it refers to, not its terminal.
struct ZoneReference {
  uint16_t oper;         // the generator that refers
  uint32_t targetCount;  // the records of the table it refers to
  const char* zone;      // "preset" or "instrument"
  const char* target;    // "instrument" or "sample"
};
bool zoneReferences(ByteSource& source, const Chunk& generators, const Bags& bags,
                    const ZoneReference& reference, Fault& fault) {
  const auto& [oper, targetCount, zone, target] = reference;
  std::vector<uint8_t> bytes(generators.size);
  if (!source.read(generators.data(), generators.size, bytes.data()))
    return unreadable(generators, fault);
  for (uint32_t z = 0; z + 1 < bags.count; ++z) {
    for (uint32_t g = bags.generator(z); g < bags.generator(z + 1); ++g) {
      if (u16(bytes.data() + g * 4) != oper) continue;
      const uint16_t index = u16(bytes.data() + g * 4 + 2);
      if (index + 1u >= targetCount)
        return refuse(generators,
                      "record " + std::to_string(g) + ": " + zone + " zone " + std::to_string(z) +
                          " refers to " + target + " " + std::to_string(index) +
                          ", at or past the terminal record (" + std::to_string(targetCount) +
                          " records)",
                      fault);
      break;
    }
  }
  return true;
}

}  // namespace

PresetHeader presetHeader(const uint8_t* record) {
  size_t length = 0;
  while (length < 20 && record[length] != 0) ++length;
  return {u16(record + 22), u16(record + 20),
          std::string(reinterpret_cast<const char*>(record), length)};
}

SampleRecord sampleRecord(const uint8_t* record, uint32_t index) {
  SampleRecord sample;
  sample.index = index;
  size_t length = 0;
  while (length < 20 && record[length] != 0) ++length;
  sample.name = bankvox::printableBytes(std::string(reinterpret_cast<const char*>(record), length));
  sample.start = u32(record + 20);
  sample.end = u32(record + 24);
  sample.type = u16(record + 44);
  return sample;
}

namespace {

// The sample headers: what each sample takes, the synth's crash shapes,
// and the compressed samples to check.
bool readSamples(ByteSource& source, const Chunk& shdr, SampleContext context, Hydra& hydra,
                 Fault& fault) {
  // An instrument zone's 16-bit sample index reaches no further than this.
  constexpr uint32_t kReachableSamples = 65536;
  Records samples(source, shdr, 46);
  if (samples.count() - 1 > kReachableSamples)
    hydra.notes.push_back("shdr: " + std::to_string(samples.count() - 1 - kReachableSamples) +
                          " samples past the 65536 that sample indices reach are not counted");
  for (uint32_t s = 0; s + 1 < samples.count(); ++s) {
    const uint8_t* record = samples.at(s);
    if (!record) return unreadable(shdr, fault);
    SampleRecord sample = sampleRecord(record, s);
    // A synth leaves out ROM samples and those with type bits it does not
    // know before it looks at anything else of them.
    const bool rom = (sample.type & kRomSample) != 0;
    const bool unknown = (sample.type & ~kKnownSampleTypes) != 0;
    // Then a type with none of the mono, right and left bits becomes plain
    // mono, which drops its Ogg bit: the sample is 16-bit words, in a
    // version 3 file too, and never decoded.
    if (!rom && !unknown && (sample.type & kChannelSampleTypes) == 0) sample.type = kMonoSample;
    if (!rom && !unknown)
      if (const std::string hazard = synthHazard(context, sample); !hazard.empty())
        return refuse(shdr, hazard, fault);
    if (s >= kReachableSamples) continue;
    if (unknown && !rom)
      hydra.notes.push_back("shdr: sample " + std::to_string(s) + " (" + sample.name +
                            ") has unknown sample type bits (" + std::to_string(sample.type) +
                            "); it is ignored and takes no memory");
    if (!rom && !unknown && sample.end > sample.start) hydra.hasSampleData = true;
    // Only a version 3 file's Ogg-flagged samples are decoded; in any other
    // a synth reads them as the 16-bit words they point at.
    if (context.version.major == 3 && (sample.type & kCompressedSample))
      hydra.compressed.push_back({s, sample.name, sample.start, sample.end, rom || unknown});
  }

  return true;
}

}  // namespace

bool readHydra(ByteSource& source, const std::array<Chunk, 9>& chunks, SampleContext context,
               Hydra& hydra, Fault& fault) {
  std::array<uint32_t, 9> counts{};
  for (size_t t = 0; t < kTables.size(); ++t) counts[t] = chunks[t].size / kTables[t].recordSize;
  for (const TableIndex t : {Phdr, Pbag, Inst, Ibag, Shdr})
    if (counts[t] == 0) return refuse(chunks[t], "no terminal record", fault);
  if (counts[Phdr] == 1) hydra.notes.push_back("phdr: the font holds no presets");

  uint16_t terminal = 0;
  std::bitset<65536> banks;
  Records presets(source, chunks[Phdr], 38);
  if (!headerBags(presets, chunks[Phdr], 24, terminal, fault,
                  [&](const uint8_t* record) {
                    banks.set(u16(record + 22));
                    if (hydra.keepPresets) hydra.presets.push_back(presetHeader(record));
                  }) ||
      !endsTable(terminal, {"pbag", counts[Pbag], Terminal::Required},
                 {chunks[Phdr], counts[Phdr] - 1, "bag"}, fault))
    return false;
  Records instruments(source, chunks[Inst], 22);
  if (!headerBags(instruments, chunks[Inst], 20, terminal, fault, [](const uint8_t*) {}) ||
      !endsTable(terminal, {"ibag", counts[Ibag], Terminal::Required},
                 {chunks[Inst], counts[Inst] - 1, "bag"}, fault))
    return false;

  Bags presetBags, instrumentBags;
  constexpr Terminal kMay = Terminal::MayBeMissing;
  if (!readBags(source, chunks[Pbag], {{"pgen", counts[Pgen], kMay}, {"pmod", counts[Pmod], kMay}},
                presetBags, fault) ||
      !readBags(source, chunks[Ibag], {{"igen", counts[Igen], kMay}, {"imod", counts[Imod], kMay}},
                instrumentBags, fault) ||
      !zoneReferences(source, chunks[Pgen], presetBags,
                      {kInstrumentGenerator, counts[Inst], "preset", "instrument"}, fault) ||
      !zoneReferences(source, chunks[Igen], instrumentBags,
                      {kSampleIdGenerator, counts[Shdr], "instrument", "sample"}, fault))
    return false;
  if (!readSamples(source, chunks[Shdr], context, hydra, fault)) return false;
  hydra.presetCount = counts[Phdr] - 1;
  for (size_t b = 0; b < banks.size(); ++b)
    if (banks[b]) hydra.presetBanks.push_back(static_cast<uint16_t>(b));
  return true;
}

}  // namespace sfman::soundfont
