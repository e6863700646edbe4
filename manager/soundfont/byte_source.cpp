// Bytes in memory as a byte source.
#include "manager/soundfont/byte_source.h"

#include <cstring>

namespace sfman {

bool MemorySource::read(uint64_t offset, size_t length, uint8_t* out) {
  if (offset > bytes_.size() || length > bytes_.size() - offset) return false;
  if (length) std::memcpy(out, bytes_.data() + offset, length);
  return true;
}

}  // namespace sfman
