/*
 * Reads exact byte ranges from memory or from a file, refusing a range that runs past the end.
 */
#include "manager/byte_source.h"

#include <cstring>

namespace sfman {

bool MemorySource::read(uint64_t offset, size_t length, uint8_t* out) {
  // Subtracting after the first test avoids offset + length, which could wrap around and pass.
  if (offset > bytes_.size() || length > bytes_.size() - offset) return false;
  if (length) std::memcpy(out, bytes_.data() + offset, length);
  return true;
}

FileSource::FileSource(const std::string& path) : in_(path, std::ios::binary) {
  if (!in_) return;
  in_.seekg(0, std::ios::end);
  const std::streamoff end = in_.tellg();
  if (end < 0) return;
  size_ = static_cast<uint64_t>(end);
  open_ = true;
}

bool FileSource::read(uint64_t offset, size_t length, uint8_t* out) {
  if (!open_ || offset > size_ || length > size_ - offset) return false;
  // An earlier short read leaves the stream failed, and the seek would then do nothing.
  in_.clear();
  in_.seekg(static_cast<std::streamoff>(offset));
  in_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(length));
  return static_cast<size_t>(in_.gcount()) == length;
}

}  // namespace sfman
