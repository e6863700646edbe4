// A file as a byte source, read with pread.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "manager/soundfont/byte_source.h"

namespace sfman {

namespace {
int fdOf(void* handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle)) - 1; }
}  // namespace

FileSource::FileSource(const std::string& path) {
  // Not blocking: a FIFO put where a font was would hold the open until a
  // writer came; it is refused below as every other file that is not a
  // regular one.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
    close(fd);
    return;
  }
  size_ = static_cast<uint64_t>(info.st_size);
  handle_ = reinterpret_cast<void*>(static_cast<intptr_t>(fd) + 1);  // fd 0 is a file too
}

FileSource::~FileSource() {
  if (handle_) close(fdOf(handle_));
}

bool FileSource::read(uint64_t offset, size_t length, uint8_t* out) {
  if (!handle_ || offset > size_ || length > size_ - offset) return false;
  size_t done = 0;
  while (done < length) {
    const ssize_t n =
        pread(fdOf(handle_), out + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace sfman
