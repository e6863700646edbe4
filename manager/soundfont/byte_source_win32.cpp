// A file as a byte source, read at offsets.
#include <windows.h>

#include "manager/soundfont/byte_source.h"

namespace sfman {

FileSource::FileSource(const std::string& path) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Failure is INVALID_HANDLE_VALUE, not null: stored in handle_, it would pass the null tests
  // below.
  if (file == INVALID_HANDLE_VALUE) return;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size) || size.QuadPart < 0) {
    CloseHandle(file);
    return;
  }
  size_ = static_cast<uint64_t>(size.QuadPart);
  handle_ = file;
}

FileSource::~FileSource() {
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
}

bool FileSource::read(uint64_t offset, size_t length, uint8_t* out) {
  // Subtracting after the first test cannot wrap, whereas offset + length could.
  if (!handle_ || offset > size_ || length > size_ - offset) return false;
  size_t done = 0;
  while (done < length) {
    // The offset travels with each call, so no read depends on where an earlier one stopped.
    OVERLAPPED at = {};
    const uint64_t position = offset + done;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    // ReadFile takes a 32-bit count, so a longer read goes in 1 GiB chunks.
    const DWORD chunk = length - done > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length - done);
    DWORD got = 0;
    // Success with zero bytes means the file ended early; going on would loop forever.
    if (!ReadFile(static_cast<HANDLE>(handle_), out + done, chunk, &got, &at) || got == 0)
      return false;
    done += got;
  }
  return true;
}

}  // namespace sfman
