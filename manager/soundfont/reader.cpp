// The SoundFont reader: RIFF structure, INFO, sdta and the hydra, every
// structural check named.
#include "base/printable_text.h"
#include "manager/soundfont/reader.h"

#include <cstring>
#include <map>

#include "manager/platform/debug_log.h"
#include "manager/soundfont/hydra.h"
#include "manager/soundfont/ogg.h"
#include "manager/soundfont/riff_chunk.h"
#include "manager/soundfont/synth_hazards.h"
#include "sfman/result_codes.h"

namespace sfman {

using namespace soundfont;

namespace {

using namespace bankvox::sf;  // the result codes
// Where our verdict is more lenient than a synth's, the note says which
// synths refuse the file.
constexpr const char* kFluidRefuses = "; every FluidSynth version refuses it";
constexpr const char* kOlderFluidRefuses = "; FluidSynth before 2.5 refuses it";
// The largest LIST pdta size that may run past the RIFF end: FluidSynth
// still takes 0x80000000 there and refuses sizes towards 2^32.
constexpr uint32_t kLargestOverlongList = 0x80000000u;

bool printableId(const std::string& id) {
  for (const char c : id)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

bool isInfoString(const std::string& id) {
  for (const char* known : {"isng", "INAM", "irom", "ICRD", "IENG", "IPRD", "ICOP", "ICMT", "ISFT"})
    if (id == known) return true;
  return false;
}

// The ids FluidSynth 2.3 and 2.4 know: in LIST INFO they read any of them
// (but the version chunks) as an INFO string and refuse every other id.
bool knownToOlderSynths(const std::string& id) {
  for (const char* known : {"RIFF", "LIST", "sfbk", "INFO", "sdta", "pdta", "snam", "smpl", "phdr",
                            "pbag", "pmod", "pgen", "inst", "ibag", "imod", "igen", "shdr", "sm24"})
    if (id == known) return true;
  return isInfoString(id);
}

// Default modulators (DMOD, read since FluidSynth 2.5): 10-byte modulator
// records, the last a terminal one.
constexpr uint32_t kModulatorRecord = 10;

// What a child chunk may be beyond a printable id and a size that fits.
struct ChildRule {
  bool mayRunPastEnd = false;
  bool anyId = false;  // in LIST INFO a synth skips a sub-chunk whatever its id
};
// The parent a child chunk stands in: its name, and where it ends.
struct Parent {
  const char* name;
  uint64_t end;
};

class Reader {
 public:
  Reader(ByteSource& source, SoundFontResult& result, ReadOptions options)
      : source_(source), result_(result), options_(options) {}

  bool run() {
    uint8_t head[12];
    if (!source_.read(0, sizeof head, head)) return fail("RIFF", "file shorter than a RIFF header");
    if (std::memcmp(head, "RIFF", 4) != 0) return fail("RIFF", "not a RIFF file");
    if (std::memcmp(head + 8, "sfbk", 4) != 0) return fail("RIFF", "form type is not sfbk");
    const uint32_t riffSize = u32(head + 4);
    if (riffSize < 4 || riffSize > source_.size() - 8)
      return fail("RIFF", "size " + std::to_string(riffSize) + " runs past the end of the file (" +
                              std::to_string(source_.size()) + " bytes)");
    const uint64_t riffEnd = 8 + static_cast<uint64_t>(riffSize);
    if (const uint64_t extra = source_.size() - riffEnd; extra > 0)
      note(std::to_string(extra) + " bytes after the RIFF chunk" + kFluidRefuses);

    Chunk info, samples, presets;
    if (!list(12, riffEnd, nullptr, "INFO", info) || !readInfo(info)) return false;
    uint64_t at = 0;
    if (!next(info, riffEnd, "RIFF", at) || !list(at, riffEnd, &info, "sdta", samples) ||
        !readSamples(samples))
      return false;
    if (!next(samples, riffEnd, "RIFF", at)) return false;
    // A synth that finds sm24 right after an odd smpl reads the list that
    // holds them as a writer without pad bytes wrote it, and then finds a
    // pad byte where LIST pdta should be.
    if (!sm24AfterUnpaddedSmpl_.empty() && at != samples.end())
      return fail("smpl", sm24AfterUnpaddedSmpl_ + ", yet " + describeChunk(samples) +
                              " is followed by its pad byte" + kFluidRefuses);
    if (!list(at, riffEnd, &samples, "pdta", presets)) return false;
    uint64_t presetsEnd = presets.end();
    // A synth reads a size of 2^31 and more as negative and refuses it.
    if (presetsEnd > riffEnd && presets.size > kLargestOverlongList)
      return fail("LIST pdta", "RIFF: " + describeChunk(presets) + " runs past the RIFF end at " +
                                   std::to_string(riffEnd) + " with a size of 2^31 or more");
    if (presetsEnd > riffEnd) {
      // A synth reads the sub-chunks by their own sizes; so do we.
      note("LIST pdta: size " + std::to_string(presets.size) + " runs past the RIFF end at " +
           std::to_string(riffEnd) + "; its sub-chunks are read up to there");
      presetsEnd = riffEnd;
    }
    if (!readPresets(presets.data() + 4, presetsEnd)) return false;
    if (presets.end() < riffEnd && riffEnd - presets.end() > (presets.size & 1u))
      note(std::to_string(riffEnd - presets.end()) + " bytes after LIST pdta ignored");
    result_.ok = true;
    return true;
  }

 private:
  // `reason` names the chunk where it describes it; a reason that does not
  // is led by the chunk's id, so that the id stands in the line once.
  bool fail(const std::string& chunk, const std::string& reason, int32_t code = kFormatInvalid) {
    result_.ok = false;
    result_.code = code;
    result_.chunk = bankvox::printableBytes(chunk);
    const bool named = reason.find("'" + result_.chunk + "'") != std::string::npos ||
                       reason.rfind(result_.chunk, 0) == 0;
    result_.reason = named ? reason : result_.chunk + ": " + reason;
    return false;
  }
  void note(const std::string& text) { result_.notes.push_back(text); }

  bool readHeader(uint64_t at, Chunk& chunk) {
    uint8_t raw[8];
    if (!source_.read(at, 8, raw)) return false;
    chunk.id.assign(reinterpret_cast<const char*>(raw), 4);
    chunk.size = u32(raw + 4);
    chunk.at = at;
    chunk.type.clear();
    // A list is named by its type wherever a message describes it.
    uint8_t form[4];
    if (chunk.id == "LIST" && chunk.size >= 4 && source_.read(at + 8, 4, form))
      chunk.type.assign(reinterpret_cast<const char*>(form), 4);
    return true;
  }

  // A chunk header a writer could have meant here: a printable id and a
  // size that fits the parent that ends at `end`.
  bool plausibleHeaderAt(uint64_t at, uint64_t end) {
    Chunk chunk;
    return at <= end && end - at >= 8 && readHeader(at, chunk) && printableId(chunk.id) &&
           chunk.size <= end - at - 8;
  }

  // The chunk at `at` in `parent`. A bad header there is blamed on the
  // chunk before it, whose size led to this position.
  bool child(uint64_t at, const Parent& within, const Chunk* previous, Chunk& chunk,
             ChildRule rule = {}) {
    const std::string parent = within.name;
    const uint64_t end = within.end;
    const bool mayRunPastEnd = rule.mayRunPastEnd, anyId = rule.anyId;
    if (at > end || end - at < 8 || !readHeader(at, chunk))
      return fail(parent, "chunk header at offset " + std::to_string(at) +
                              " runs past the end of " + parent + " at " + std::to_string(end));
    const bool fits = chunk.size <= end - at - 8;
    if ((anyId || printableId(chunk.id)) && (fits || mayRunPastEnd)) return true;
    const std::string what = !printableId(chunk.id) ? "an id that is not four printable characters"
                                                    : "a size that runs past the end of " + parent +
                                                          " at " + std::to_string(end);
    if (previous)
      return fail(previous->id, parent + ": the chunk after " + describeChunk(*previous) +
                                    " is misread: " + describeChunk(chunk) + " has " + what);
    return fail(chunk.id, parent + ": " + describeChunk(chunk) + " has " + what);
  }

  // Where the chunk after `chunk` starts. An odd-sized chunk should be
  // followed by a pad byte, which some writers leave out: the position
  // where a chunk (or the parent's end) actually stands decides.
  bool next(const Chunk& chunk, uint64_t end, const std::string& parent, uint64_t& at) {
    at = chunk.end();
    if ((chunk.size & 1u) == 0) return true;
    const uint64_t padded = chunk.end() + 1;
    if (padded == end || plausibleHeaderAt(padded, end)) {
      at = padded;
      // RIFF's rule, which a synth does not follow between the lists.
      if (parent == "RIFF" && padded != end)
        note("RIFF: " + describeChunk(chunk) + " is followed by its pad byte" + kFluidRefuses);
      return true;
    }
    if (chunk.end() == end || plausibleHeaderAt(chunk.end(), end)) {
      // Every synth refuses any odd-sized INFO sub-chunk; we take one with
      // its pad byte (RIFF's rule), but not this.
      if (parent == "LIST INFO")
        return fail(chunk.id, parent + ": " + describeChunk(chunk) +
                                  " has an odd size and no pad byte; FluidSynth refuses it");
      note(parent + ": " + describeChunk(chunk) + " has an odd size and no pad byte");
      return true;
    }
    return fail(chunk.id, parent + ": " + describeChunk(chunk) +
                              " has an odd size, and neither its pad byte nor the next chunk "
                              "follows it");
  }

  bool list(uint64_t at, uint64_t end, const Chunk* previous, const char* type, Chunk& chunk) {
    const std::string wanted = std::string("LIST ") + type;
    if (at >= end) return fail(wanted, "missing: the RIFF chunk ends before it");
    if (!child(at, {"RIFF", end}, previous, chunk,
               {.mayRunPastEnd = std::strcmp(type, "pdta") == 0}))
      return false;
    if (chunk.id == "LIST" && chunk.type.empty())
      return fail(wanted, describeChunk(chunk) + " is too small for its list type");
    const std::string found = chunk.id == "LIST" ? "LIST " + chunk.type : chunk.id;
    if (found != wanted) {
      const std::string where =
          previous ? "after " + describeChunk(*previous) : std::string("first in the RIFF chunk");
      return fail(wanted, "expected at offset " + std::to_string(at) + " (" + where + "), found '" +
                              bankvox::printableBytes(found) + "'");
    }
    chunk.id = wanted;  // what later messages call it
    return true;
  }

  bool readInfo(const Chunk& info) {
    const uint64_t end = info.end();
    uint64_t at = info.data() + 4;
    bool haveLast = false;
    Chunk chunk, last;
    while (at < end) {
      if (end - at < 8)
        return fail("LIST INFO", std::to_string(end - at) + " stray bytes at its end, offset " +
                                     std::to_string(at));
      if (!child(at, {"LIST INFO", end}, haveLast ? &last : nullptr, chunk, {.anyId = true}) ||
          !readInfoChunk(chunk) || !next(chunk, end, "LIST INFO", at))
        return false;
      if ((chunk.size & 1u) != 0)
        note("LIST INFO: " + describeChunk(chunk) + " is odd" + kFluidRefuses);
      last = chunk;
      haveLast = true;
    }
    if (!version_.stated)
      note("LIST INFO: no 'ifil' version chunk; read as FluidSynth reads such a file, as "
           "SoundFont 2 data");
    return true;
  }

  bool readInfoChunk(const Chunk& chunk) {
    if (chunk.id == "ifil" || chunk.id == "iver") {
      if (chunk.size != 4) return fail(chunk.id, "LIST INFO: " + describeChunk(chunk) + ", not 4");
      uint8_t raw[4];
      if (!source_.read(chunk.data(), 4, raw)) return fail(chunk.id, "cannot be read");
      if (chunk.id == "iver") return true;
      // A synth refuses the file at the first version it cannot play; the
      // last one stands.
      version_ = {u16(raw), u16(raw + 2), true};
      result_.info.versionMajor = version_.major;
      result_.info.versionMinor = version_.minor;
      if (version_.major != 2 && version_.major != 3)
        return fail("ifil",
                    "version " + std::to_string(version_.major) + "." +
                        std::to_string(version_.minor) + " is neither 2 nor 3",
                    kVersionInvalid);
      return true;
    }
    if (chunk.id == "DMOD") {
      if (chunk.size < kModulatorRecord || chunk.size % kModulatorRecord != 0)
        return fail("DMOD", "LIST INFO: " + describeChunk(chunk) +
                                " is not a whole number of 10-byte modulator records with its "
                                "terminal one");
      note("LIST INFO: " + describeChunk(chunk) + " holds default modulators" + kOlderFluidRefuses);
      return true;
    }
    if (isInfoString(chunk.id)) {
      // Read as a string by every version, and a zero-byte read fails.
      if (chunk.size == 0)
        return fail(chunk.id, "LIST INFO: " + describeChunk(chunk) + " is an empty INFO string" +
                                  kFluidRefuses);
      const uint32_t limit = chunk.id == "ICMT" ? 65536 : 256;
      if (chunk.size > limit) {
        // Newer synths drop it; the name then comes from the file name.
        note("LIST INFO: " + describeChunk(chunk) + ", more than the " + std::to_string(limit) +
             " bytes of an INFO string, is discarded" + kOlderFluidRefuses);
        return true;
      }
      return chunk.id != "INAM" || readName(chunk);
    }
    // The SoundFont format says to ignore INFO chunks one does not know.
    // They read such an id as a string too: none of 0 bytes, none past 256.
    const bool olderTake = knownToOlderSynths(chunk.id) && chunk.size > 0 && chunk.size <= 256;
    note("LIST INFO: unknown " + describeChunk(chunk) + " ignored" +
         (olderTake ? "" : kOlderFluidRefuses));
    return true;
  }

  bool readName(const Chunk& chunk) {
    std::string text(chunk.size, '\0');
    if (!source_.read(chunk.data(), chunk.size, reinterpret_cast<uint8_t*>(text.data())))
      return fail("INAM", "cannot be read");
    // Unterminated names are common; the text ends at its first zero.
    text.resize(std::strlen(text.c_str()));
    result_.info.name = text;
    result_.info.hasName = true;
    return true;
  }

  bool readSamples(const Chunk& samples) {
    sdta_ = samples;
    const uint64_t end = samples.end();
    const uint64_t start = samples.data() + 4;
    if (start == end) return true;  // no sample data at all
    Chunk smpl;
    if (!child(start, {"LIST sdta", end}, nullptr, smpl)) return false;
    if (smpl.id != "smpl")
      return fail(smpl.id,
                  "LIST sdta: its first sub-chunk " + describeChunk(smpl) + " is not 'smpl'");
    smpl_ = smpl;
    result_.info.sampleBytes = smpl.size;
    // What follows smpl is an sm24 chunk or nothing a synth reads.
    for (const uint64_t at : {smpl.end() + (smpl.size & 1u), smpl.end()}) {
      Chunk sm24;
      if (at > end || end - at < 8 || !readHeader(at, sm24) || sm24.id != "sm24") continue;
      if (at != smpl.end() + (smpl.size & 1u))
        sm24AfterUnpaddedSmpl_ = "LIST sdta: " + describeChunk(smpl) +
                                 " has an odd size and no pad byte before " + describeChunk(sm24);
      if (sm24.size > end - at - 8) {
        // One byte past a list of odd size: the list's pad byte is sm24's
        // last byte, which a synth takes for a list one byte short.
        if ((samples.size & 1u) && sm24.end() == end + 1)
          return fail("LIST sdta", "RIFF: " + describeChunk(samples) + " ends one byte inside " +
                                       describeChunk(sm24) +
                                       ", whose last byte it would take for its pad byte");
        note("LIST sdta: " + describeChunk(sm24) + " runs past its end; ignored");
        return true;
      }
      result_.info.sampleBytes += sm24.size;
      if (sm24.end() < end && end - sm24.end() > (sm24.size & 1u))
        note("LIST sdta: " + std::to_string(end - sm24.end()) + " bytes after sm24 ignored");
      return true;
    }
    if (end - smpl.end() > (smpl.size & 1u))
      note("LIST sdta: " + std::to_string(end - smpl.end()) + " bytes after smpl ignored");
    return true;
  }

  bool readPresets(uint64_t at, uint64_t end) {
    std::array<Chunk, kTables.size()> chunks;
    for (size_t t = 0; t < kTables.size(); ++t) {
      if (at >= end || end - at < 8)
        return fail(kTables[t].id,
                    "missing from LIST pdta, which ends at offset " + std::to_string(end));
      if (!child(at, {"LIST pdta", end}, t > 0 ? &chunks[t - 1] : nullptr, chunks[t])) return false;
      if (chunks[t].id != kTables[t].id)
        return fail(kTables[t].id, "LIST pdta: expected at offset " + std::to_string(at) +
                                       ", found " + describeChunk(chunks[t]));
      if (chunks[t].size % kTables[t].recordSize != 0)
        return fail(kTables[t].id, "LIST pdta: " + describeChunk(chunks[t]) +
                                       " is not a multiple of " +
                                       std::to_string(kTables[t].recordSize));
      at = chunks[t].end();  // every table's size is even
    }
    // A synth stops reading after shdr, whatever follows it.
    if (at < end) note("LIST pdta: " + std::to_string(end - at) + " bytes after shdr ignored");

    Hydra hydra;
    hydra.keepPresets = options_.presets;
    Fault fault;
    if (!readHydra(source_, chunks, {version_, smpl_.size}, hydra, fault))
      return fail(fault.chunk, fault.reason);
    for (std::string& text : hydra.notes) note(std::move(text));
    if (hydra.hasSampleData && smpl_.size == 0)
      return fail("smpl", "RIFF: " + describeChunk(sdta_) +
                              " holds no sample data (its 'smpl' is missing or empty), but " +
                              describeChunk(chunks[Shdr]) + " has samples that span some");
    result_.info.layout.smpl = {smpl_.data(), smpl_.size};
    for (size_t t = 0; t < chunks.size(); ++t)
      result_.info.layout.tables[t] = {chunks[t].data(), chunks[t].size};
    result_.info.presetCount = hydra.presetCount;
    result_.info.presetBanks = std::move(hydra.presetBanks);
    result_.info.presets = std::move(hydra.presets);
    return compressedSizes(hydra.compressed, chunks[Shdr]);
  }

  // The samples a compressed sample decodes to, from its stream's last
  // page, both of its end pages checked; `spent` counts the bytes read.
  // False, with the refusal, for a stream that is not one.
  static std::string labelOf(const CompressedSample& sample) {
    return "sample " + std::to_string(sample.index) + " (" + sample.name + ")";
  }

  bool streamLength(const CompressedSample& sample, uint64_t& spent, uint64_t& length) {
    const uint64_t bytes = sample.end - sample.start;
    const uint64_t from = smpl_.data() + sample.start, to = smpl_.data() + sample.end;
    // A decoder needs the stream's opening page as much as its last.
    const auto [head, tail] = oggStreamEnds(source_, from, to, window_);
    spent += head.bytesRead + tail.bytesRead;
    std::string streamFault = !head.fault.empty() ? head.fault : tail.fault;
    if (streamFault.empty() && head.serial != tail.serial)
      streamFault = "its last page's stream serial " + std::to_string(tail.serial) +
                    " is not its first page's " + std::to_string(head.serial);
    if (!streamFault.empty())
      return fail("smpl", "LIST sdta: " + describeChunk(smpl_) + ": " + labelOf(sample) +
                              ": the Ogg Vorbis stream at file offsets " + std::to_string(from) +
                              "-" + std::to_string(to) + ": " + streamFault);
    length = tail.granule;
    // Vorbis' largest block gives 4096 samples a packet of at least one
    // byte: no granule of this stream can be larger.
    const uint64_t bound = bytes * 4096;
    if (length > bound) {
      note(labelOf(sample) + ": the last granule " + std::to_string(length) + " is more than a " +
           std::to_string(bytes) + "-byte stream can hold; booked at " + std::to_string(bound) +
           " samples");
      length = bound;
    }
    return true;
  }

  // A compressed (SF3) sample takes its decoded size once loaded: 16-bit
  // samples, as many as its stream's last page says. Finding the last pages
  // reads a bounded number of bytes, whatever the samples claim.
  bool compressedSizes(const std::vector<CompressedSample>& samples, const Chunk& shdr) {
    if (samples.empty()) return true;
    const uint64_t budget = 2 * static_cast<uint64_t>(smpl_.size) + (1u << 20);
    uint64_t spent = 0, streamBytes = 0, decoded = 0, unread = 0;
    // Samples may share a stream; each stream's last page is read once.
    std::map<std::pair<uint32_t, uint32_t>, uint64_t> lengths;
    for (const CompressedSample& sample : samples) {
      // A synth takes the end as one past the last byte and drops a sample
      // whose start is not below that last byte, stream unread.
      const bool empty = uint64_t{sample.start} + 1 >= sample.end;
      if (empty || sample.end > smpl_.size) {
        note(describeChunk(shdr) + ": " + labelOf(sample) + ": its Ogg offsets " +
             std::to_string(sample.start) + "-" + std::to_string(sample.end) +
             (empty ? " hold less than two bytes" : " lie outside smpl") +
             "; the sample is left out");
        continue;
      }
      const uint64_t bytes = sample.end - sample.start;
      streamBytes += bytes;
      if (sample.ignored) continue;  // a synth leaves it out: it takes nothing
      const auto known = lengths.find({sample.start, sample.end});
      uint64_t length = known != lengths.end() ? known->second : 0;
      if (known == lengths.end()) {
        if (spent >= budget) {
          ++unread;
          length = bytes / 2;  // booked as if it were not compressed
        } else if (!streamLength(sample, spent, length)) {
          return false;
        }
        lengths[{sample.start, sample.end}] = length;
      }
      const uint64_t booked = length > UINT64_MAX / 2 ? UINT64_MAX : length * 2;
      decoded = booked > UINT64_MAX - decoded ? UINT64_MAX : decoded + booked;
    }
    if (unread)
      note(std::to_string(unread) + " compressed samples past the " + std::to_string(budget) +
           " bytes that finding last pages may read are booked at their compressed size");
    // The streams' bytes are replaced by what they decode to.
    const uint64_t rest =
        result_.info.sampleBytes - (streamBytes < smpl_.size ? streamBytes : smpl_.size);
    result_.info.sampleBytes = decoded > UINT64_MAX - rest ? UINT64_MAX : decoded + rest;
    return true;
  }

  ByteSource& source_;
  SoundFontResult& result_;
  OggWindow window_;  // one for every stream the file holds
  Chunk sdta_;
  std::string sm24AfterUnpaddedSmpl_;  // how the reader found it, when it did
  Chunk smpl_;                         // size 0 when the file has none
  Version version_;
  ReadOptions options_;
};

}  // namespace

SoundFontResult readSoundFont(ByteSource& source, ReadOptions options) {
  SoundFontResult result;
  Reader(source, result, options).run();
  if (!result.ok) result.info = SoundFontInfo{};
  return result;
}

}  // namespace sfman
