// A lock on a name of the system's: an abstract socket, which nobody can
// delete or replace.
#include "manager/platform/name_lock.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace sfman {

namespace {

class SocketLock : public FileLock {
 public:
  explicit SocketLock(int fd) : fd_(fd) {}
  ~SocketLock() override { close(fd_); }  // the name is free again

 private:
  int fd_;
};

#ifdef __linux__
// The abstract address: a NUL, then the name (with the user's id, so that
// two users' names never meet).
socklen_t abstractAddress(const std::string& name, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string text = "bankvox-" + std::to_string(getuid()) + "-" + name;
  const size_t length = std::min(text.size(), sizeof address.sun_path - 1);
  std::memcpy(address.sun_path + 1, text.data(), length);
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

// Whose process holds the name: the holder listens, so a connection
// tells its user. -1 when it cannot be told.
long holderOf(const sockaddr_un& address, socklen_t length) {
  const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (probe < 0) return -1;
  long uid = -1;
  ucred peer{};
  socklen_t size = sizeof peer;
  if (connect(probe, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
      getsockopt(probe, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0)
    uid = static_cast<long>(peer.uid);
  close(probe);
  return uid;
}
#endif

}  // namespace

NameLockTry tryLockName(const std::string& name, std::unique_ptr<FileLock>& lock,
                        std::string& note) {
  lock.reset();
  note.clear();
#ifdef __linux__
  sockaddr_un address;
  const socklen_t length = abstractAddress(name, address);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Every run that waits asks the holder who it is by connecting, and
  // nobody accepts: a deep queue.
  if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
      listen(fd, SOMAXCONN) == 0) {
    lock = std::make_unique<SocketLock>(fd);
    return NameLockTry::Granted;
  }
  const int error = errno;
  if (fd >= 0) close(fd);
  if (fd >= 0 && error == EADDRINUSE) {
    const long holder = holderOf(address, length);
    if (holder == static_cast<long>(getuid())) return NameLockTry::Held;
    // A holder that does not answer (bound and not listening, or its
    // queue full) cannot be told to be one of ours: anyone may jam a name
    // so, and it must not keep the user waiting.
    note = holder < 0 ? "the lock name " + name +
                            " is held by a process that does not say whose it is; the lock "
                            "file alone keeps runs apart"
                      : "the lock name " + name + " is held by another user's process (uid " +
                            std::to_string(holder) + "); the lock file alone keeps runs apart";
  } else {
    note = "the lock name " + name + " cannot be bound (" + std::strerror(error) +
           "); the lock file alone keeps runs apart";
  }
#else
  (void)name;
#endif
  lock = std::make_unique<FileLock>();
  return NameLockTry::Granted;
}

}  // namespace sfman
