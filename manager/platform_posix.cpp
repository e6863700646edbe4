/*
 * Gives the manager its file and system services through POSIX calls: path arithmetic, whole-file
 * reads and replacements, advisory locks, default locations and the memory size. The path
 * functions work on text and touch no file, except that a relative path may need the working
 * directory. Failures come back as a status, false, null, zero or an empty string. Descriptors are
 * opened close-on-exec, so a program started from here does not inherit them.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "manager/platform.h"

namespace sfman {

FileCheck checkReadableFile(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0)
    return errno == EACCES ? FileCheck::NoAccess : FileCheck::Missing;
  // The type is settled before the open, since opening a FIFO for reading would block until a
  // writer came.
  if (S_ISDIR(info.st_mode)) return FileCheck::Folder;
  if (!S_ISREG(info.st_mode)) return FileCheck::NotRegular;
  // Permission is tested by really opening the file, which also covers rules that the mode bits do
  // not show.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == EACCES || errno == EPERM ? FileCheck::NoAccess : FileCheck::Missing;
  close(fd);
  return FileCheck::Readable;
}

bool isAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

// "/etc" gives "/", "a/b" gives "a" and a bare "a" gives ".".
std::string parentFolder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string resolveAgainst(const std::string& folder, const std::string& path) {
  if (isAbsolutePath(path) || folder.empty()) return path;
  return folder.back() == '/' ? folder + path : folder + "/" + path;
}

std::string absoluteParentFolder(const std::string& path) {
  if (isAbsolutePath(path)) return parentFolder(path);
  char here[4096];
  // Without a working directory there is no absolute answer, and the empty string says so.
  if (!getcwd(here, sizeof here)) return "";
  return parentFolder(resolveAgainst(here, path));
}

bool makePrivateFolder(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  const std::string parent = parentFolder(path);
  // Missing ancestors are made first, from the top down. The recursion ends at a folder that
  // exists, or where a path is its own parent, as "/" and "." are.
  if (parent != path && !makePrivateFolder(parent)) return false;
  // EEXIST counts as success because another process may make the folder between the stat and this
  // call.
  return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

ReadStatus readWholeFile(const std::string& path, std::string& content) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
  // A file that cannot be opened leaves the caller's content as it was; a read that fails later
  // leaves the part read so far.
  content.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return ReadStatus::Failed;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return ReadStatus::Ok;
}

bool replaceFileDurably(const std::string& path, const std::string& content) {
  // The temporary sits beside the target because rename replaces a file in one step only within
  // one file system. Until then the old content stays in place.
  const std::string temporary = path + ".new";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (ok && done < content.size()) {
    const ssize_t n = write(fd, content.data() + done, content.size() - done);
    // An interrupted write has written nothing, so it is simply tried again; a short one moves
    // `done` on.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  // The data must be on disk before the rename, or a crash could leave the new name on an empty
  // file.
  ok = ok && fsync(fd) == 0;
  // close stands first so that it runs even after a failure.
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(temporary.c_str());
    return false;
  }
  // The rename itself must reach the disk too.
  const int folder = open(parentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
  return true;
}

namespace {

class PosixLock : public FileLock {
 public:
  explicit PosixLock(int fd) : fd_(fd) {}
  ~PosixLock() override { close(fd_); }  // closing releases the lock

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<FileLock> lockFile(const std::string& path, bool exclusive, bool wait) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  const int operation = (exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
  // An flock belongs to the open file, not the process, so two calls here on one path compete even
  // within one process. Without `wait`, a lock held elsewhere ends in null, as an open failure
  // does.
  while (flock(fd, operation) != 0) {
    if (errno == EINTR) continue;
    close(fd);
    return nullptr;
  }
  return std::make_unique<PosixLock>(fd);
}

std::string defaultConfigFilePath() {
  std::string user = environment("XDG_CONFIG_HOME");
  if (user.empty() && !environment("HOME").empty()) user = environment("HOME") + "/.config";
  struct stat info;
  // The user's file hides the system-wide one completely; the two are not merged.
  if (!user.empty() && stat((user + "/sfman/devices.toml").c_str(), &info) == 0)
    return user + "/sfman/devices.toml";
  if (stat("/etc/sfman/devices.toml", &info) == 0) return "/etc/sfman/devices.toml";
  return "";
}

std::string stateFolder() {
  std::string state = environment("XDG_STATE_HOME");
  if (state.empty()) {
    const std::string home = environment("HOME");
    state = (home.empty() ? std::string("/tmp") : home) + "/.local/state";
  }
  return state + "/sfman";
}

bool platformTextIsUtf8() { return true; }

uint64_t physicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || size <= 0) return 0;
  // Both factors are widened before multiplying, so a 32-bit long cannot overflow: 1048576 pages
  // of 4096 bytes give 4 GiB.
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size);
}

}  // namespace sfman
