// The decoded length of a compressed sample without decoding it: an Ogg
// page header (RFC 3533) carries the granule position, for Vorbis the
// number of samples decoded by the end of that page; the stream's last page
// gives its length.
#include <algorithm>

#include "manager/soundfont/parts.h"

namespace sfman::soundfont {

namespace {

constexpr size_t kPageHeader = 27;                          // up to the segment table
constexpr size_t kLargestPage = kPageHeader + 255 + 255 * 255;  // every segment full
constexpr uint64_t kNoGranule = UINT64_MAX;                  // no packet ends on the page

// The length of the page whose capture pattern is at `at` in `window`, or 0
// when no whole page starts there.
size_t pageLength(const std::vector<uint8_t>& window, size_t at) {
  if (window.size() - at < kPageHeader) return 0;
  const uint8_t* page = window.data() + at;
  if (page[0] != 'O' || page[1] != 'g' || page[2] != 'g' || page[3] != 'S' || page[4] != 0)
    return 0;
  const size_t segments = page[26];
  if (window.size() - at - kPageHeader < segments) return 0;
  size_t length = kPageHeader + segments;
  for (size_t s = 0; s < segments; ++s) length += page[kPageHeader + s];
  return length <= window.size() - at ? length : 0;
}

// The granule position of the stream's last page: the last whole page in
// `window` after which only zero bytes (a writer's padding, if any) follow.
bool lastGranule(const std::vector<uint8_t>& window, uint64_t& granule) {
  size_t padding = window.size();
  while (padding > 0 && window[padding - 1] == 0) --padding;
  for (size_t at = window.size() >= kPageHeader ? window.size() - kPageHeader + 1 : 0; at-- > 0;) {
    const size_t length = pageLength(window, at);
    if (length == 0 || at + length < padding) continue;
    granule = u64(window.data() + at + 6);
    return granule != kNoGranule;
  }
  return false;
}

}  // namespace

bool oggStreamLength(ByteSource& source, uint64_t start, uint64_t end, uint64_t& samples) {
  if (start >= end) return false;
  // A last page is mostly a few kilobytes; look further only when needed.
  for (const size_t reach : {size_t{8192}, kLargestPage}) {
    const size_t length = static_cast<size_t>(std::min<uint64_t>(end - start, reach));
    std::vector<uint8_t> window(length);
    if (!source.read(end - length, length, window.data())) return false;
    if (lastGranule(window, samples)) return true;
    if (length == end - start) break;
  }
  return false;
}

}  // namespace sfman::soundfont
