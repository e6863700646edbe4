#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "manager/platform/files.h"
#include "manager/platform/trusted_file.h"

namespace sfman {

namespace {

// Whether nobody but the user and root can change what `folder`'s entry
// `child` is: the folder is theirs and closed to others, or sticky and the
// entry theirs.
bool folderHolds(const std::string& folder, const std::string& child, std::string& why) {
  struct stat info;
  if (stat(folder.c_str(), &info) != 0) {
    why = "folder " + folder + " cannot be checked";
    return false;
  }
  const uid_t user = geteuid();
  if (info.st_uid != user && info.st_uid != 0) {
    why = "folder " + folder + " belongs to another user";
    return false;
  }
  if (!(info.st_mode & (S_IWGRP | S_IWOTH))) return true;
  struct stat entry;
  const std::string path = folder == "/" ? "/" + child : folder + "/" + child;
  if ((info.st_mode & S_ISVTX) && lstat(path.c_str(), &entry) == 0 &&
      (entry.st_uid == user || entry.st_uid == 0))
    return true;
  why = "folder " + folder + " can be written by others" +
        ((info.st_mode & S_ISVTX) ? " (sticky, but the file is not the user's own)" : "");
  return false;
}

// Every folder from `path`'s up to the root, taken as written.
bool foldersHold(const std::string& path, std::string& why) {
  std::string child = path;
  for (std::string folder = parentFolder(path);; folder = parentFolder(folder)) {
    if (!folderHolds(folder, baseName(child), why)) return false;
    if (folder == "/" || folder == ".") return true;
    child = folder;
  }
}

class PosixTrustedFile : public TrustedFile {
 public:
  explicit PosixTrustedFile(int fd) : fd_(fd) {}
  ~PosixTrustedFile() override { close(fd_); }
  std::string openedPath() const override { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<TrustedFile> openTrustedFile(const std::string& given, std::string& why) {
  why.clear();
  char here[4096];
  const std::string path =
      isAbsolutePath(given) || !getcwd(here, sizeof here) ? given : resolveAgainst(here, given);
  // Non-blocking, so that a FIFO planted at the path does not hang the open.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno != ENOENT) why = std::string("cannot be opened: ") + std::strerror(errno);
    return nullptr;
  }
  auto file = std::make_unique<PosixTrustedFile>(fd);
  struct stat info;
  if (fstat(fd, &info) != 0) {
    why = std::string("cannot be checked: ") + std::strerror(errno);
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) return file;  // what reads it refuses anything else
  char resolved[4096];
  const ssize_t length = readlink(file->openedPath().c_str(), resolved, sizeof resolved - 1);
  if (length <= 0 || resolved[0] != '/') {
    why = "cannot be resolved";
    return nullptr;
  }
  const std::string real(resolved, static_cast<size_t>(length));
  const std::string shown = real == path ? "" : " (" + real + ")";
  const uid_t user = geteuid();
  if (info.st_uid != user && info.st_uid != 0) {
    why = "belongs to another user" + shown;
    return nullptr;
  }
  if (info.st_mode & (S_IWGRP | S_IWOTH)) {
    why = "can be written by group or others" + shown;
    return nullptr;
  }
  if (!foldersHold(real, why) || (real != path && !foldersHold(path, why))) return nullptr;
  return file;
}

}  // namespace sfman
