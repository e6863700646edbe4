// The decoded length of a compressed sample without decoding it: an Ogg
// page header (RFC 3533) carries the granule position, for Vorbis the
// number of samples decoded by the end of that page; the stream's last page
// gives its length. A decoder trusts a page only with its CRC right, so a
// damaged or zeroed last page is no last page here either.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "manager/soundfont/ogg.h"
#include "manager/soundfont/riff_chunk.h"
#include "manager/soundfont/ogg_crc.h"

namespace sfman::soundfont {

namespace {

constexpr size_t kPageHeader = 27;                              // up to the segment table
constexpr size_t kLargestPage = kPageHeader + 255 + 255 * 255;  // every segment full
constexpr uint64_t kLargestGranule = INT64_MAX;
constexpr uint64_t kNoGranule = UINT64_MAX;  // no packet ends on the page
constexpr uint8_t kBeginningOfStream = 0x02;
constexpr uint8_t kEndOfStream = 0x04;
constexpr uint8_t kContinued = 0x01;
constexpr size_t kSerialAt = 14;
constexpr size_t kSequenceAt = 18;
constexpr size_t kCrcAt = 22;
// A Vorbis stream's first packet: type 1 and the codec's name.
constexpr std::array<uint8_t, 7> kVorbisIdentification = {1, 'v', 'o', 'r', 'b', 'i', 's'};

// What a Vorbis decoder refuses in the identification header (30 bytes:
// type and name, version, channels, rate, three bit rates, the two block
// size exponents in one byte, the framing bit), as it reads them.
std::string identificationFault(const uint8_t* header, size_t available) {
  constexpr size_t kIdentification = 30;
  if (available < kIdentification) return "its Vorbis identification header is cut short";
  if (const uint32_t version = u32(header + 7); version != 0)
    return "its Vorbis identification header says Vorbis version " + std::to_string(version);
  if (header[11] == 0) return "its Vorbis identification header gives no channels";
  const unsigned small = header[28] & 0x0Fu, large = header[28] >> 4;
  // Block sizes of 2^6 to 2^13 samples, the short one not the longer.
  if (small < 6 || large > 13 || small > large)
    return "its Vorbis identification header gives block sizes 2^" + std::to_string(small) +
           " and 2^" + std::to_string(large);
  if (!(header[29] & 1)) return "its Vorbis identification header lacks its framing bit";
  return "";
}

// The page's CRC with its own CRC field taken as zero.
uint32_t pageCrc(const uint8_t* page, size_t length) {
  static constexpr uint8_t kZeros[4] = {};
  uint32_t crc = oggCrc(0, page, kCrcAt);
  crc = oggCrc(crc, kZeros, sizeof kZeros);
  return oggCrc(crc, page + kCrcAt + 4, length - kCrcAt - 4);
}

// The length that the page header at `at` of `size` bytes declares, or 0
// when no header of version 0 with its whole segment table starts there.
size_t declaredPageLength(const uint8_t* bytes, size_t size, size_t at) {
  if (size - at < kPageHeader) return 0;
  const uint8_t* page = bytes + at;
  if (page[0] != 'O' || page[1] != 'g' || page[2] != 'g' || page[3] != 'S' || page[4] != 0)
    return 0;
  const size_t segments = page[26];
  if (size - at - kPageHeader < segments) return 0;
  size_t length = kPageHeader + segments;
  for (size_t s = 0; s < segments; ++s) length += page[kPageHeader + s];
  return length;
}

enum class Found { Page, BadCrc, None };

// The page that ends exactly at the end of the `size` bytes. Among several
// candidates (capture patterns inside a page's data) the last one whose CRC
// holds wins. They are looked for a kilobyte at a time from the end, each
// kilobyte front to back with memchr (into `starts`), and judged from the
// last: a last page is mostly a few kilobytes long.
Found lastPage(const uint8_t* bytes, size_t size, std::vector<size_t>& starts, size_t& found) {
  if (size < kPageHeader) return Found::None;
  constexpr size_t kStep = 1024;
  Found verdict = Found::None;
  for (size_t end = size - kPageHeader + 1; end > 0;) {
    const size_t begin = end > kStep ? end - kStep : 0;
    starts.clear();
    for (size_t at = begin; at < end; ++at) {
      const void* hit = std::memchr(bytes + at, 'O', end - at);
      if (!hit) break;
      at = static_cast<size_t>(static_cast<const uint8_t*>(hit) - bytes);
      if (bytes[at + 1] == 'g' && bytes[at + 2] == 'g' && bytes[at + 3] == 'S')
        starts.push_back(at);
    }
    for (size_t c = starts.size(); c-- > 0;) {
      const size_t at = starts[c];
      const size_t length = declaredPageLength(bytes, size, at);
      if (length == 0 || length != size - at) continue;
      if (pageCrc(bytes + at, length) == u32(bytes + at + kCrcAt)) {
        found = at;
        return Found::Page;
      }
      verdict = Found::BadCrc;
    }
    end = begin;
  }
  return verdict;
}

// Reads `length` bytes at `offset` into the window, which only ever grows.
const uint8_t* readInto(ByteSource& source, uint64_t offset, size_t length, OggWindow& window) {
  if (window.bytes.size() < length) window.bytes.resize(length);
  return source.read(offset, length, window.bytes.data()) ? window.bytes.data() : nullptr;
}

// The last page; `inWindow` says how many of the stream's last bytes the
// window holds after it.
OggTail streamTail(ByteSource& source, uint64_t start, uint64_t end, OggWindow& window,
                   size_t& inWindow) {
  OggTail tail;
  // A last page is mostly a few kilobytes; look further only when needed.
  Found verdict = Found::None;
  for (const size_t reach : {size_t{8192}, kLargestPage}) {
    const size_t length = static_cast<size_t>(std::min<uint64_t>(end - start, reach));
    tail.bytesRead += length;
    inWindow = 0;  // until the read fills it
    const uint8_t* bytes = readInto(source, end - length, length, window);
    if (!bytes) {
      tail.fault = "the stream cannot be read";
      return tail;
    }
    inWindow = length;
    size_t at = 0;
    verdict = lastPage(bytes, length, window.starts, at);
    if (verdict == Found::Page) {
      const uint8_t* page = bytes + at;
      tail.granule = u64(page + 6);
      tail.serial = u32(page + kSerialAt);
      if (!(page[5] & kEndOfStream))
        tail.fault = "its last page lacks the end-of-stream flag";
      else if (tail.granule == kNoGranule)
        tail.fault = "its last page gives no granule position";
      else if (tail.granule > kLargestGranule)
        // A signed number in Ogg: every decoder fails on a negative one.
        tail.fault = "its last page's granule position " + std::to_string(tail.granule) +
                     " is negative as a signed 64-bit number";
      return tail;
    }
    if (length == end - start) break;
  }
  tail.fault = verdict == Found::BadCrc ? "its last page's CRC-32 is wrong"
                                        : "no whole Ogg page ends the stream at its end offset";
  return tail;
}

// The first page's checks, on its bytes.
std::string firstPageFault(const uint8_t* page, size_t length) {
  const size_t body = kPageHeader + page[26];
  if (pageCrc(page, length) != u32(page + kCrcAt)) return "its first page's CRC-32 is wrong";
  if (!(page[5] & kBeginningOfStream)) return "its first page lacks the beginning-of-stream flag";
  if (length - body < kVorbisIdentification.size() ||
      !std::equal(kVorbisIdentification.begin(), kVorbisIdentification.end(), page + body))
    return "its first page holds no Vorbis identification header";
  if (page[5] & kContinued) return "its first page says it continues a packet";
  if (const uint32_t sequence = u32(page + kSequenceAt); sequence != 0)
    return "its first page's sequence number is " + std::to_string(sequence) + ", not 0";
  return identificationFault(page + body, length - body);
}

// The first page, from the window when it holds the whole stream already.
OggHead streamHead(ByteSource& source, uint64_t start, uint64_t end, OggWindow& window,
                   size_t inWindow) {
  OggHead head;
  const uint64_t size = end - start;
  const uint8_t* bytes = window.bytes.data();
  size_t known = inWindow;
  if (inWindow != size) {
    // The header and its segment table first: they give the page's length.
    known = static_cast<size_t>(std::min<uint64_t>(size, kPageHeader + 255));
    head.bytesRead = known;
    bytes = readInto(source, start, known, window);
    if (!bytes) {
      head.fault = "the stream cannot be read";
      return head;
    }
  }
  const size_t length = declaredPageLength(bytes, known, 0);
  if (length == 0 || length > size) {
    head.fault = "no whole Ogg page begins the stream at its start offset";
    return head;
  }
  if (length > known) {
    // The rest of the page after what the window holds already.
    head.bytesRead += length - known;
    if (window.bytes.size() < length) window.bytes.resize(length);
    bytes = window.bytes.data();
    if (!source.read(start + known, length - known, window.bytes.data() + known)) {
      head.fault = "the stream cannot be read";
      return head;
    }
  }
  head.fault = firstPageFault(bytes, length);
  head.serial = u32(bytes + kSerialAt);
  return head;
}

}  // namespace

OggEnds oggStreamEnds(ByteSource& source, uint64_t start, uint64_t end, OggWindow& window) {
  OggEnds ends;
  if (start >= end) {
    ends.head.fault = ends.tail.fault = "the stream is empty";
    return ends;
  }
  // A stream read whole for its tail gives its head too.
  size_t inWindow = 0;
  ends.tail = streamTail(source, start, end, window, inWindow);
  ends.head = streamHead(source, start, end, window, inWindow);
  return ends;
}

}  // namespace sfman::soundfont
