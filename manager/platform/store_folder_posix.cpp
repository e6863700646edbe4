// A store folder held by its descriptor: reads, locks, writes and renames
// relative to it.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "base/fresh_file.h"
#include "base/held_path.h"
#include "manager/platform/descriptors.h"
#include "manager/platform/store_folder.h"

namespace sfman {

namespace {

constexpr const char* kTemporaryStem = ".new-";

// Reads the regular file `name` relative to the folder `at` (AT_FDCWD for
// a path). Non-blocking, so that opening a FIFO does not wait for a writer.
ReadStatus readAt(int at, const std::string& name, bool followLinks, uint64_t limit,
                  std::string& content, std::string& why) {
  const int fd =
      openat(at, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return ReadStatus::Missing;
    why = errno == ELOOP ? std::string("a link, never followed")
                         : std::string("cannot be opened: ") + std::strerror(errno);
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

class DescriptorLock : public FileLock {
 public:
  explicit DescriptorLock(int fd) : fd_(fd) {}
  ~DescriptorLock() override { close(fd_); }  // closing releases the lock

 private:
  int fd_;
};

// Waits for the lock in the system's own queue, so that runs are served
// roughly in the order they asked, not whoever polls at the right moment
// (with 64 runs on 8 stores, early ones gave up while later ones passed).
// flock has no timeout, and a signal to end its wait would be the host
// program's to own: a forked child, sharing the open file, waits instead
// (a flock lock belongs to the open file, whichever process took it), and
// is killed at the deadline, which ends its wait without the lock.
// One wait in a child; true once this open file holds the lock.
bool waitInChild(int fd, int operation, Deadline deadline) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return false;
  const auto left = [&] {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
    return ms < 0 ? 0 : ms > 86'400'000 ? 86'400'000 : static_cast<int>(ms);
  };
  const int limit = descriptorLimit();
  const unsigned bound = static_cast<unsigned>(left() / 1000 + 2);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) {
    // No copy of the run's other descriptors may outlive the run: its
    // locks and connections would stay held while this child waits.
    closeAllBut(fd < 3 ? ready[1] : fd, ready[1], limit);
    // The host's handlers are not this child's, and a run that dies, or
    // is killed meanwhile, ends this wait too.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    for (const int signal : {SIGALRM, SIGINT, SIGTERM, SIGHUP, SIGPIPE})
      sigaction(signal, &plain, nullptr);
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    sigprocmask(SIG_UNBLOCK, &alarmOnly, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    alarm(bound);
    while (flock(fd, operation) != 0)
      if (errno != EINTR) _exit(1);
    while (write(ready[1], "1", 1) < 0 && errno == EINTR) {
    }
    _exit(0);
  }
  close(ready[1]);
  if (child > 0) {
    pollfd watch{ready[0], POLLIN, 0};
    for (;;) {
      const int n = poll(&watch, 1, left());
      if (n >= 0 || errno != EINTR) break;
    }
    kill(child, SIGKILL);  // gone already when it took the lock
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  close(ready[0]);
  // What the child took is this open file's lock: asking again costs
  // nothing then, and takes a lock that came free just now.
  for (;;) {
    if (flock(fd, operation | LOCK_NB) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// Waits for the lock in the system's own queue, so that runs are served
// roughly in the order they asked, not whoever polls at the right moment
// (with 64 runs on 8 stores, early ones gave up while later ones passed).
// flock has no timeout, and a signal to end its wait would be the host
// program's to own: a forked child, sharing the open file, waits instead
// (a flock lock belongs to the open file, whichever process took it), and
// is killed at the deadline, which ends its wait without the lock.
bool flockUntil(int fd, int operation, Deadline deadline) {
  for (;;) {
    if (flock(fd, operation | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (waitInChild(fd, operation, deadline)) return true;
    // A child that could not be made, or ended early: a short pause, so
    // that a failing fork does not spin.
    usleep(2000);
  }
}

bool writeAll(int fd, const std::string& content) {
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

class PosixFolder : public StoreFolder {
 public:
  PosixFolder(std::string path, int fd) : StoreFolder(std::move(path)), fd_(fd) {}
  ~PosixFolder() override { close(fd_); }
  PosixFolder(const PosixFolder&) = delete;
  PosixFolder& operator=(const PosixFolder&) = delete;

  ReadStatus read(const std::string& name, uint64_t limit, std::string& content,
                  std::string& why) override {
    return readAt(fd_, name, false, limit, content, why);
  }

  bool replace(const std::string& name, const std::string& content) override {
    std::string temporary;
    const int fd =
        bankvox::createFresh(fd_, name, kTemporaryStem, bankvox::FreshMode::Private, temporary);
    if (fd < 0) return false;
    bool ok = writeAll(fd, content) && bankvox::flushToDisk(fd);
    ok = close(fd) == 0 && ok;
    ok = ok && bankvox::moveOver(fd_, temporary, name);
    if (!ok) bankvox::removeName(fd_, temporary);
    return ok;
  }

  LockWait lock(const std::string& name, LockMode mode, LockFile file, Deadline deadline,
                std::unique_ptr<FileLock>& held, std::string& why) override {
    const std::string shown = path() + "/" + name;
    for (;;) {
      constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
      int fd = openat(fd_, name.c_str(), O_RDWR | (file == LockFile::Create ? O_CREAT : 0) | kFlags,
                      0600);
      // A folder or file system the user cannot write still lets a reader
      // take its shared lock, and flock does not care how a file is open.
      if (fd < 0 && (errno == EROFS || errno == EACCES))
        fd = openat(fd_, name.c_str(), O_RDONLY | kFlags);
      if (fd < 0) {
        why = shown + ": " +
              (errno == ELOOP ? std::string("a link, never followed")
                              : std::string(std::strerror(errno)));
        return LockWait::Refused;
      }
      struct stat locked;
      if (fstat(fd, &locked) != 0 || !S_ISREG(locked.st_mode) || locked.st_uid != geteuid()) {
        close(fd);
        why = shown + ": not a regular file of this user";
        return LockWait::Refused;
      }
      if (!flockUntil(fd, mode == LockMode::Exclusive ? LOCK_EX : LOCK_SH, deadline)) {
        close(fd);
        why = shown + ": held by another process past the deadline";
        return LockWait::TimedOut;
      }
      // A lock on a file that was deleted or replaced meanwhile guards
      // nothing: whoever opens the name now gets another file.
      struct stat now;
      if (fstatat(fd_, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
          now.st_dev == locked.st_dev && now.st_ino == locked.st_ino) {
        held = std::make_unique<DescriptorLock>(fd);
        return LockWait::Granted;
      }
      close(fd);
    }
  }

  LockWait lockSelf(Deadline deadline, std::unique_ptr<FileLock>& held, std::string& why) override {
    // A fresh open of the same folder, so that the lock is its own and ends
    // with the object (flock locks are shared by duplicated descriptors).
    const int self = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (self < 0) {
      why = "folder " + path() + ": " + std::strerror(errno);
      return LockWait::Refused;
    }
    if (flockUntil(self, LOCK_EX, deadline)) {
      held = std::make_unique<DescriptorLock>(self);
      return LockWait::Granted;
    }
    close(self);
    why = "folder " + path() + ": held by another process past the deadline";
    return LockWait::TimedOut;
  }

  bool contains(const std::string& name) override {
    struct stat info;
    return fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  }

  void removeStaleTemporaries(const std::string& name, std::chrono::seconds age) override {
    bankvox::removeStale(fd_, name, kTemporaryStem, age);
  }

 private:
  int fd_;
};

}  // namespace

ReadStatus readRegularFile(const std::string& path, uint64_t limit, std::string& content,
                           std::string& why) {
  return readAt(AT_FDCWD, path, true, limit, content, why);
}

FolderOpen openStoreFolder(const std::string& path, bool create,
                           std::unique_ptr<StoreFolder>& folder, std::string& why) {
  if (create && !makePrivateFolder(path)) {
    why = "folder " + path + " cannot be created";
    return FolderOpen::Refused;
  }
  // Walked one entry at a time, so that a link on the way that another
  // user could point elsewhere (or a folder of theirs) is refused, not
  // followed; the store folder itself is never a link.
  int fd = -1;
  switch (bankvox::openHeld(path, bankvox::HeldKind::FolderNotLink, fd, why)) {
    case bankvox::HeldOpen::Missing:
      why = "folder " + path + " is missing";
      return FolderOpen::Missing;
    case bankvox::HeldOpen::Refused:
      why = why == "a link, never followed" || why == "not a folder"
                ? path + " is not a folder (a link is never followed)"
            : why.rfind("folder ", 0) == 0 ? why
                                           : "folder " + path + ": " + why;
      return FolderOpen::Refused;
    case bankvox::HeldOpen::Opened:
      break;
  }
  struct stat info;
  const char* fault = nullptr;
  if (fstat(fd, &info) != 0)
    fault = "cannot be checked";
  else if (info.st_uid != geteuid())
    fault = "belongs to another user";
  else if (info.st_mode & (S_IWGRP | S_IWOTH))
    fault = "can be written by others";
  if (fault) {
    close(fd);
    why = "folder " + path + " " + fault;
    return FolderOpen::Refused;
  }
  folder = std::make_unique<PosixFolder>(path, fd);
  return FolderOpen::Opened;
}

}  // namespace sfman
