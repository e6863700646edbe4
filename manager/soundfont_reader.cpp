/*
 * Checks a SoundFont from the outside in: the RIFF header, then the INFO, sdta and pdta lists in
 * that order, then the index tables inside pdta. Reader passes each step a start and an end
 * offset, and header() holds a chunk to the end of its parent before its size is used. The steps
 * return bool, and the first false ends the walk with the refusal already written to the shared
 * result. Figures gather in that same result along the way, so readSoundFont clears them when the
 * walk fails.
 */
#include "manager/soundfont_reader.h"
#include "sfman/result_codes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

namespace sfman {

namespace {

using namespace bankvox::sf;  // the result codes
// The limit is inclusive and counts the chunk's bytes: 256 passes, 257 is refused. It also holds
// for INFO ids the reader does not know.
constexpr uint32_t kMaxInfoString = 256;
constexpr uint32_t kMaxComment = 65536;  // ICMT may be longer than the other strings

uint16_t u16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }
uint32_t u32(const uint8_t* b) {
  // The casts come before the shifts because a byte promotes to signed int, where 0x80 << 24 would
  // not fit.
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
         static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

struct Chunk {
  std::string id;
  uint64_t data = 0;  // offset of the chunk's data
  uint32_t size = 0;
  // RIFF pads odd-sized data to an even length without counting the pad: 1001 bytes of data at
  // offset 100 put the next chunk at 1102. The sum is 64-bit, so a size near 4 GiB does not wrap
  // it.
  uint64_t next() const { return data + size + (size & 1u); }
};

// The pdta sub-chunks in their required order, with their record sizes.
struct Table {
  const char* id;
  uint32_t recordSize;
};
constexpr std::array<Table, 9> kTables = {{{"phdr", 38}, {"pbag", 4}, {"pmod", 10},
                                           {"pgen", 4}, {"inst", 22}, {"ibag", 4},
                                           {"imod", 10}, {"igen", 4}, {"shdr", 46}}};
// The values index kTables and the arrays parallel to it in presets(), so both orders must change
// together.
enum TableIndex { Phdr, Pbag, Pmod, Pgen, Inst, Ibag, Imod, Igen, Shdr };

class Reader {
 public:
  Reader(ByteSource& source, SoundFontResult& result) : source_(source), result_(result) {}

  bool run() {
    uint8_t head[12];
    if (!source_.read(0, sizeof head, head)) return fail("RIFF", "file shorter than a RIFF header");
    if (std::memcmp(head, "RIFF", 4) != 0) return fail("RIFF", "not a RIFF file");
    if (std::memcmp(head + 8, "sfbk", 4) != 0) return fail("RIFF", "form type is not sfbk");
    const uint32_t riffSize = u32(head + 4);
    // The size field counts from offset 8 and includes the form type, hence the minimum of 4. The
    // 12 bytes already read keep the subtraction from wrapping.
    if (riffSize < 4 || riffSize > source_.size() - 8)
      return fail("RIFF", "size runs past the end of the file");
    return lists(12, 8 + static_cast<uint64_t>(riffSize));
  }

 private:
  bool fail(const std::string& chunk, const std::string& reason, int32_t code = kFormatInvalid) {
    result_.ok = false;
    result_.code = code;
    result_.chunk = chunk;
    result_.reason = reason;
    return false;
  }

  // Reads the header of the chunk at `at` inside a parent that ends at `end`.
  bool header(uint64_t at, uint64_t end, const std::string& parent, Chunk& chunk) {
    uint8_t raw[8];
    if (at > end || end - at < 8) return fail(parent, "chunk header runs past its parent");
    if (!source_.read(at, 8, raw)) return fail(parent, "chunk header cannot be read");
    chunk.id.assign(reinterpret_cast<const char*>(raw), 4);
    chunk.size = u32(raw + 4);
    chunk.data = at + 8;
    // Compared with the space left rather than by adding, which the 8-byte test above keeps from
    // wrapping. An empty chunk ending exactly at its parent's end passes.
    if (chunk.size > end - chunk.data)
      return fail(chunk.id, "size runs past its parent '" + parent + "'");
    return true;
  }

  bool lists(uint64_t at, uint64_t end) {
    static const char* kOrder[] = {"INFO", "sdta", "pdta"};
    int found = 0;
    // Skipping a pad byte can put `at` one past `end`, so `at < end` must be tested before the
    // subtraction. A remainder of fewer than 8 bytes cannot hold a header and is ignored.
    while (at < end && end - at >= 8) {
      Chunk chunk;
      if (!header(at, end, "RIFF", chunk)) return false;
      if (chunk.id == "LIST") {
        if (chunk.size < 4) return fail("LIST", "too small for its list type");
        uint8_t type[4];
        if (!source_.read(chunk.data, 4, type)) return fail("LIST", "cannot be read");
        const std::string form(reinterpret_cast<const char*>(type), 4);
        const auto known = std::find(std::begin(kOrder), std::end(kOrder), form);
        if (known != std::end(kOrder)) {
          // found counts the known lists accepted so far and indexes kOrder with the one due next.
          // Testing it against 3 first keeps a repeated list after pdta from reading past the
          // array.
          if (found >= 3 || form != kOrder[found])
            return fail(form, "list out of order (INFO, sdta, pdta expected)");
          const uint64_t start = chunk.data + 4;
          const uint64_t stop = chunk.data + chunk.size;
          const bool ok = found == 0 ? info(start, stop) : found == 1 ? samples(start, stop)
                                                                      : presets(start, stop);
          if (!ok) return false;
          ++found;
        }
      }
      at = chunk.next();
    }
    // With INFO and sdta accepted, found is 2 and names pdta as the missing list.
    if (found < 3) return fail(kOrder[found], "list missing");
    result_.ok = true;
    return true;
  }

  bool info(uint64_t at, uint64_t end) {
    bool haveVersion = false;
    while (at < end && end - at >= 8) {
      Chunk chunk;
      if (!header(at, end, "INFO", chunk)) return false;
      if (chunk.id == "ifil") {
        if (chunk.size != 4) return fail("ifil", "size " + std::to_string(chunk.size) + ", not 4");
        uint8_t raw[4];
        if (!source_.read(chunk.data, 4, raw)) return fail("ifil", "cannot be read");
        result_.info.versionMajor = u16(raw);
        result_.info.versionMinor = u16(raw + 2);
        haveVersion = true;
      } else if (chunk.id != "iver") {
        const uint32_t limit = chunk.id == "ICMT" ? kMaxComment : kMaxInfoString;
        if (chunk.size > limit)
          return fail(chunk.id, "INFO string of " + std::to_string(chunk.size) +
                                    " bytes, more than " + std::to_string(limit));
        if (chunk.id == "INAM") {
          // The limit above holds this allocation to 256 bytes. std::string keeps a zero after its
          // last character, so the strlen below stops there even when the chunk has none.
          std::string text(chunk.size, '\0');
          if (!source_.read(chunk.data, chunk.size, reinterpret_cast<uint8_t*>(text.data())))
            return fail("INAM", "cannot be read");
          // Unterminated names are common; the text ends at its first zero.
          text.resize(std::strlen(text.c_str()));
          result_.info.name = text;
        }
      }
      at = chunk.next();
    }
    // Checked after the loop because ifil may stand anywhere in INFO; a version refused here ends
    // the walk before sdta and pdta.
    if (!haveVersion) return fail("ifil", "version chunk missing");
    const uint16_t major = result_.info.versionMajor;
    if (major != 2 && major != 3)
      return fail("ifil", "version " + std::to_string(major) + " is neither 2 nor 3",
                  kVersionInvalid);
    return true;
  }

  bool samples(uint64_t at, uint64_t end) {
    while (at < end && end - at >= 8) {
      Chunk chunk;
      if (!header(at, end, "sdta", chunk)) return false;
      // Only the sizes count: the sample data itself is never read.
      if (chunk.id == "smpl" || chunk.id == "sm24") result_.info.sampleBytes += chunk.size;
      at = chunk.next();
    }
    return true;
  }

  bool readTable(const Chunk& chunk, std::vector<uint8_t>& bytes) {
    bytes.resize(chunk.size);
    return source_.read(chunk.data, chunk.size, bytes.data()) ||
           fail(chunk.id, "cannot be read");
  }

  // Indices at `offset` in each record must never go backwards nor past the
  // table they point into (its end is allowed: the terminal record's index).
  bool indices(const char* id, const std::vector<uint8_t>& records, uint32_t recordSize,
               uint32_t offset, uint32_t targetCount, const char* target) {
    uint32_t previous = 0;
    // presets() has checked that the size is a multiple of recordSize, so each pass sees a whole
    // record. Equal neighbours pass: with targetCount 3, the indices 0, 2, 2, 3 are accepted, 0,
    // 2, 1 fails at record 2 and 0, 4 fails at record 1.
    for (size_t r = 0; r * recordSize < records.size(); ++r) {
      const uint32_t index = u16(records.data() + r * recordSize + offset);
      if (index < previous)
        return fail(id, std::string(target) + " index goes backwards at record " +
                            std::to_string(r));
      if (index > targetCount)
        return fail(id, std::string(target) + " index past its table at record " +
                            std::to_string(r));
      previous = index;
    }
    return true;
  }

  bool presets(uint64_t at, uint64_t end) {
    std::array<Chunk, kTables.size()> chunks;
    std::array<uint32_t, kTables.size()> counts{};
    // The nine tables must be the first nine sub-chunks with nothing between them. A mismatch is
    // reported under the id expected here, and the one found goes into the text. Sub-chunks after
    // shdr are not looked at.
    for (size_t t = 0; t < kTables.size(); ++t) {
      if (at >= end || end - at < 8)
        return fail(kTables[t].id, "pdta sub-chunk missing");
      if (!header(at, end, "pdta", chunks[t])) return false;
      if (chunks[t].id != kTables[t].id)
        return fail(kTables[t].id, "pdta sub-chunk missing or out of order (found '" +
                                       chunks[t].id + "')");
      if (chunks[t].size % kTables[t].recordSize != 0)
        return fail(kTables[t].id, "size " + std::to_string(chunks[t].size) +
                                       " is not a multiple of " +
                                       std::to_string(kTables[t].recordSize));
      counts[t] = chunks[t].size / kTables[t].recordSize;
      at = chunks[t].next();
    }
    // A count of 1 is the terminal record alone. Requiring 2 also keeps the presetCount
    // subtraction below from wrapping at an empty phdr.
    for (const TableIndex t : {Phdr, Inst, Shdr})
      if (counts[t] < 2)
        return fail(kTables[t].id, "no real record before the terminal one");

    std::vector<uint8_t> phdr, pbag, inst, ibag;
    if (!readTable(chunks[Phdr], phdr) || !readTable(chunks[Pbag], pbag) ||
        !readTable(chunks[Inst], inst) || !readTable(chunks[Ibag], ibag))
      return false;
    // Follows the links from presets to bags to generators and modulators, then the same from
    // instruments. The two numbers are the record size and the byte offset of the 16-bit index
    // within it.
    if (!indices("phdr", phdr, 38, 24, counts[Pbag], "pbag") ||
        !indices("pbag", pbag, 4, 0, counts[Pgen], "pgen") ||
        !indices("pbag", pbag, 4, 2, counts[Pmod], "pmod") ||
        !indices("inst", inst, 22, 20, counts[Ibag], "ibag") ||
        !indices("ibag", ibag, 4, 0, counts[Igen], "igen") ||
        !indices("ibag", ibag, 4, 2, counts[Imod], "imod"))
      return false;

    result_.info.presetCount = counts[Phdr] - 1;
    std::vector<uint16_t> banks;
    banks.reserve(result_.info.presetCount);
    for (uint32_t p = 0; p < result_.info.presetCount; ++p)
      banks.push_back(u16(phdr.data() + static_cast<size_t>(p) * 38 + 22));
    std::sort(banks.begin(), banks.end());
    // unique drops only neighbouring duplicates, hence the sort: {0, 8, 128, 8, 9} is sorted to
    // {0, 8, 8, 9, 128} and ends as {0, 8, 9, 128}.
    banks.erase(std::unique(banks.begin(), banks.end()), banks.end());
    result_.info.presetBanks = std::move(banks);
    return true;
  }

  ByteSource& source_;
  SoundFontResult& result_;
};

}  // namespace

SoundFontResult readSoundFont(ByteSource& source) {
  SoundFontResult result;
  Reader(source, result).run();
  // A version or name read before the fault must not reach the caller as if the file had been
  // accepted.
  if (!result.ok) result.info = SoundFontInfo{};
  return result;
}

}  // namespace sfman
