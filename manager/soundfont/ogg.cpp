// The decoded length of a compressed sample without decoding it: an Ogg
// page header (RFC 3533) carries the granule position, for Vorbis the
// number of samples decoded by the end of that page; the stream's last page
// gives its length. A decoder trusts a page only with its CRC right, so a
// damaged or zeroed last page is no last page here either.
#include <algorithm>
#include <array>
#include <string>

#include "manager/soundfont/chunk_checks.h"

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

// CRC-32 of Ogg: polynomial 0x04C11DB7, most significant bit first, initial
// value 0, nothing xored at the end.
const std::array<uint32_t, 256>& crcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 24;
      for (int bit = 0; bit < 8; ++bit) r = r & 0x80000000u ? (r << 1) ^ 0x04C11DB7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  return table;
}

// The page's CRC with its own CRC field taken as zero.
uint32_t pageCrc(const uint8_t* page, size_t length) {
  const auto& table = crcTable();
  uint32_t crc = 0;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t byte = i >= kCrcAt && i < kCrcAt + 4 ? 0 : page[i];
    crc = (crc << 8) ^ table[((crc >> 24) ^ byte) & 0xFFu];
  }
  return crc;
}

// The length that the page header at `at` in `window` declares, or 0 when
// no header of version 0 with its whole segment table starts there.
size_t declaredPageLength(const std::vector<uint8_t>& window, size_t at) {
  if (window.size() - at < kPageHeader) return 0;
  const uint8_t* page = window.data() + at;
  if (page[0] != 'O' || page[1] != 'g' || page[2] != 'g' || page[3] != 'S' || page[4] != 0)
    return 0;
  const size_t segments = page[26];
  if (window.size() - at - kPageHeader < segments) return 0;
  size_t length = kPageHeader + segments;
  for (size_t s = 0; s < segments; ++s) length += page[kPageHeader + s];
  return length;
}

// The length of the page whose capture pattern is at `at` in `window`, or 0
// when no whole page of version 0 starts there.
size_t pageLength(const std::vector<uint8_t>& window, size_t at) {
  const size_t length = declaredPageLength(window, at);
  return length <= window.size() - at ? length : 0;
}

enum class Found { Page, BadCrc, None };

// The page that ends exactly at the end of `window`. Among several
// candidates (capture patterns inside a page's data) the one whose CRC
// holds wins.
Found lastPage(const std::vector<uint8_t>& window, size_t& found) {
  Found verdict = Found::None;
  for (size_t at = window.size() >= kPageHeader ? window.size() - kPageHeader + 1 : 0; at-- > 0;) {
    const size_t length = pageLength(window, at);
    if (length == 0 || at + length != window.size()) continue;
    if (pageCrc(window.data() + at, length) == u32(window.data() + at + kCrcAt)) {
      found = at;
      return Found::Page;
    }
    verdict = Found::BadCrc;
  }
  return verdict;
}

}  // namespace

OggTail oggStreamTail(ByteSource& source, uint64_t start, uint64_t end) {
  OggTail tail;
  if (start >= end) {
    tail.fault = "the stream is empty";
    return tail;
  }
  // A last page is mostly a few kilobytes; look further only when needed.
  Found verdict = Found::None;
  for (const size_t reach : {size_t{8192}, kLargestPage}) {
    const size_t length = static_cast<size_t>(std::min<uint64_t>(end - start, reach));
    std::vector<uint8_t> window(length);
    tail.bytesRead += length;
    if (!source.read(end - length, length, window.data())) {
      tail.fault = "the stream cannot be read";
      return tail;
    }
    size_t at = 0;
    verdict = lastPage(window, at);
    if (verdict == Found::Page) {
      const uint8_t* page = window.data() + at;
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

OggHead oggStreamHead(ByteSource& source, uint64_t start, uint64_t end) {
  OggHead head;
  if (start >= end) {
    head.fault = "the stream is empty";
    return head;
  }
  // The header and its segment table first: they give the page's length.
  std::vector<uint8_t> page(
      static_cast<size_t>(std::min<uint64_t>(end - start, kPageHeader + 255)));
  head.bytesRead = page.size();
  if (!source.read(start, page.size(), page.data())) {
    head.fault = "the stream cannot be read";
    return head;
  }
  const size_t length = declaredPageLength(page, 0);
  if (length == 0 || length > end - start) {
    head.fault = "no whole Ogg page begins the stream at its start offset";
    return head;
  }
  const size_t known = page.size();
  page.resize(length);
  if (length > known) {
    head.bytesRead += length - known;
    if (!source.read(start + known, length - known, page.data() + known)) {
      head.fault = "the stream cannot be read";
      return head;
    }
  }
  const size_t body = kPageHeader + page[26];
  if (pageCrc(page.data(), length) != u32(page.data() + kCrcAt))
    head.fault = "its first page's CRC-32 is wrong";
  else if (!(page[5] & kBeginningOfStream))
    head.fault = "its first page lacks the beginning-of-stream flag";
  else if (length - body < kVorbisIdentification.size() ||
           !std::equal(kVorbisIdentification.begin(), kVorbisIdentification.end(),
                       page.begin() + static_cast<long>(body)))
    head.fault = "its first page holds no Vorbis identification header";
  else if (page[5] & kContinued)
    head.fault = "its first page says it continues a packet";
  else if (const uint32_t sequence = u32(page.data() + kSequenceAt); sequence != 0)
    head.fault = "its first page's sequence number is " + std::to_string(sequence) + ", not 0";
  else
    head.fault = identificationFault(page.data() + body, length - body);
  head.serial = u32(page.data() + kSerialAt);
  return head;
}

}  // namespace sfman::soundfont
