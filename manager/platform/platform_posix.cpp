#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "manager/platform/platform.h"

namespace sfman {

FileCheck checkReadableFile(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0)
    return errno == EACCES ? FileCheck::NoAccess : FileCheck::Missing;
  if (S_ISDIR(info.st_mode)) return FileCheck::Folder;
  if (!S_ISREG(info.st_mode)) return FileCheck::NotRegular;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == EACCES || errno == EPERM ? FileCheck::NoAccess : FileCheck::Missing;
  close(fd);
  return FileCheck::Readable;
}

bool isAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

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
  if (!getcwd(here, sizeof here)) return "";
  return parentFolder(resolveAgainst(here, path));
}

bool makePrivateFolder(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  const std::string parent = parentFolder(path);
  if (parent != path && !makePrivateFolder(parent)) return false;
  return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

ReadStatus readRegularFile(const std::string& path, uint64_t limit, std::string& content,
                           std::string& why) {
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return ReadStatus::Missing;
    why = std::string("cannot be opened: ") + std::strerror(errno);
    return ReadStatus::Failed;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    why = "not a regular file";
    return ReadStatus::Failed;
  }
  if (static_cast<uint64_t>(info.st_size) > limit) {
    close(fd);
    why = "larger than " + std::to_string(limit) + " bytes";
    return ReadStatus::Failed;
  }
  content.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::string("cannot be read: ") + std::strerror(errno);
      close(fd);
      return ReadStatus::Failed;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
    if (content.size() > limit) {  // it grew while being read
      why = "larger than " + std::to_string(limit) + " bytes";
      close(fd);
      return ReadStatus::Failed;
    }
  }
  close(fd);
  return ReadStatus::Ok;
}

bool isPrivateFolder(const std::string& path, std::string& why) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) {
    why = "folder " + path + " is missing";
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    why = path + " is not a folder";
    return false;
  }
  if (info.st_uid != geteuid()) {
    why = "folder " + path + " belongs to another user";
    return false;
  }
  if (info.st_mode & (S_IWGRP | S_IWOTH)) {
    why = "folder " + path + " can be written by others";
    return false;
  }
  return true;
}

bool replaceFileDurably(const std::string& path, const std::string& content) {
  std::string temporary = path + ".new-XXXXXX";
  // mkostemp creates a new file of a fresh name (O_EXCL): nothing planted
  // can stand in for it.
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (ok && done < content.size()) {
    const ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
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

void setWhy(std::string* why, const std::string& text) {
  if (why) *why = text;
}

// Tries the lock without blocking until it is granted or the deadline passes.
bool flockUntil(int fd, int operation, Deadline deadline) {
  for (;;) {
    if (flock(fd, operation | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) return false;
    usleep(2000);
  }
}

}  // namespace

std::unique_ptr<FileLock> lockFile(const std::string& path, bool exclusive, Deadline deadline,
                                   std::string* why) {
  for (;;) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
      setWhy(why, path + ": " + (errno == ELOOP ? std::string("a link, never followed")
                                                : std::string(std::strerror(errno))));
      return nullptr;
    }
    struct stat held;
    if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != geteuid()) {
      close(fd);
      setWhy(why, path + ": not a regular file of this user");
      return nullptr;
    }
    if (!flockUntil(fd, exclusive ? LOCK_EX : LOCK_SH, deadline)) {
      close(fd);
      setWhy(why, path + ": held by another process past the deadline");
      return nullptr;
    }
    // A lock on a file that was deleted or replaced meanwhile guards
    // nothing: whoever opens the path now gets another file.
    struct stat now;
    if (lstat(path.c_str(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino)
      return std::make_unique<PosixLock>(fd);
    close(fd);
  }
}

std::unique_ptr<FileLock> lockFolder(const std::string& path, Deadline deadline,
                                     std::string* why) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    setWhy(why, "folder " + path + ": " + std::strerror(errno));
    return nullptr;
  }
  if (flockUntil(fd, LOCK_EX, deadline)) return std::make_unique<PosixLock>(fd);
  close(fd);
  setWhy(why, "folder " + path + ": held by another process past the deadline");
  return nullptr;
}

std::string defaultConfigFilePath() {
  std::string user = environment("XDG_CONFIG_HOME");
  if (user.empty() && !environment("HOME").empty()) user = environment("HOME") + "/.config";
  struct stat info;
  if (!user.empty() && stat((user + "/sfman/devices.toml").c_str(), &info) == 0)
    return user + "/sfman/devices.toml";
  if (stat("/etc/sfman/devices.toml", &info) == 0) return "/etc/sfman/devices.toml";
  return "";
}

std::string stateFolder() {
  std::string state = environment("XDG_STATE_HOME");
  if (!isAbsolutePath(state)) {  // the base directory rules ignore a relative one
    std::string home = environment("HOME");
    if (home.empty()) {
      // Never a shared folder such as /tmp, where others could plant one.
      if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_dir)
        home = entry->pw_dir;
    }
    if (!isAbsolutePath(home)) return "";
    state = home + "/.local/state";
  }
  return state + "/sfman";
}

bool platformTextIsUtf8() { return true; }

bool isOwnLibrary(void* handle) {
  Dl_info self;
  if (dladdr(reinterpret_cast<void*>(&isOwnLibrary), &self) == 0 || !self.dli_fname) return false;
  void* ours = dlopen(self.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  if (!ours) return false;
  dlclose(ours);
  return ours == handle;
}

std::string systemManagerPath() {
  const std::string folder = environment("SFMAN_SYSTEM_DIR");
  if (!isAbsolutePath(folder)) return "";
  const std::string path = resolveAgainst(folder, "libsfman32.so");
  return checkReadableFile(path) == FileCheck::Readable ? path : "";
}

uint64_t physicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || size <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size);
}

}  // namespace sfman
