// The first and last pages of a compressed sample's Ogg stream, checked as
// a decoder checks them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "manager/soundfont/byte_source.h"

namespace sfman::soundfont {

// What the last page of an Ogg stream says, checked as a decoder would.
struct OggTail {
  uint64_t granule = 0;
  uint32_t serial = 0;
  uint64_t bytesRead = 0;  // what finding it cost
  std::string fault;       // empty when the page is a real last page
};

// What the first page of an Ogg stream says.
struct OggHead {
  uint32_t serial = 0;
  uint64_t bytesRead = 0;
  std::string fault;  // empty when the page opens a Vorbis stream
};

// Bytes of a file read for one stream check after another, kept so that no
// check allocates or clears memory of its own.
struct OggWindow {
  std::vector<uint8_t> bytes;
  std::vector<size_t> starts;  // where capture patterns stand in it
};

struct OggEnds {
  OggHead head;
  OggTail tail;
};

// The stream of file bytes [start, end) must begin with a whole Ogg page
// (capture pattern, version 0, its own CRC-32, the beginning-of-stream flag,
// and a Vorbis identification header as its first packet) and end with one
// (capture pattern, version 0, its own CRC-32, the end-of-stream flag and a
// granule position; `tail.granule` is then the stream's length in samples).
// A decoder given anything else gives up on the sample. A stream of up to
// 8 KB is read once for both.
OggEnds oggStreamEnds(ByteSource& source, uint64_t start, uint64_t end, OggWindow& window);

}  // namespace sfman::soundfont
