// Files trusted to name code: the user's or root's, written by nobody
// else, checked through the descriptor that was opened.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/held_path.h"
#include "manager/platform/trusted_file.h"

namespace sfman {

namespace {

// The object is the descriptor's single owner. Copying is ruled out because a second owner would
// close a number that may by then belong to another open file.
class PosixTrustedFile : public TrustedFile {
 public:
  explicit PosixTrustedFile(int fd) : fd_(fd) {}
  ~PosixTrustedFile() override { close(fd_); }
  PosixTrustedFile(const PosixTrustedFile&) = delete;
  PosixTrustedFile& operator=(const PosixTrustedFile&) = delete;
  // The name is good only while this object lives: after the close, the same number may stand for
  // another file.
  std::string openedPath() const override { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<TrustedFile> openTrustedFile(const std::string& path, std::string& why) {
  int fd = -1;
  switch (bankvox::openHeld(path, bankvox::HeldKind::File, fd, why)) {
    case bankvox::HeldOpen::Missing:
      why.clear();
      return nullptr;
    case bankvox::HeldOpen::Refused:
      return nullptr;
    case bankvox::HeldOpen::Opened:
      break;
  }
  // The descriptor changes hands before the first check, so each return below closes it.
  auto file = std::make_unique<PosixTrustedFile>(fd);
  struct stat info;
  if (fstat(fd, &info) != 0) {
    why = std::string("cannot be checked: ") + std::strerror(errno);
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) return file;  // what reads it refuses anything else
  char resolved[4096];
  // readlink adds no terminating zero, so the text is cut by the returned length. If it fails,
  // only the path in the message is lost; the checks go on.
  const ssize_t length = readlink(file->openedPath().c_str(), resolved, sizeof resolved - 1);
  const std::string real = length > 0 ? std::string(resolved, static_cast<size_t>(length)) : "";
  const std::string shown = real.empty() || real == path ? "" : " (" + real + ")";
  const uid_t user = geteuid();
  if (info.st_uid != user && info.st_uid != 0) {
    why = "belongs to another user" + shown;
    return nullptr;
  }
  // Mode 0644 passes; 0664 is refused for its group write bit.
  if (info.st_mode & (S_IWGRP | S_IWOTH)) {
    why = "can be written by group or others" + shown;
    return nullptr;
  }
  return file;
}

}  // namespace sfman
