// A forked keeper holds the server connection of a run that is cut off,
// until every owed reply is read, so that no server sees a session end
// half-way.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include "manager/fluidsynth/session_keeper.h"
#include "manager/platform/descriptors.h"

namespace sfman {

namespace {

// What the keeper does runs in the child of a process that may have other
// threads: only calls that are safe there (no allocation, no locks).

int64_t nowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void sleepMs(int64_t ms) {
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// Waits for `events` on `fd` until `until` (nowMs); false when it does not come.
bool awaitUntil(int fd, short events, int64_t until) {
  for (;;) {
    const int64_t left = until - nowMs();
    if (left <= 0) return false;
    pollfd entry = {fd, events, 0};
    const int ready = poll(&entry, 1, static_cast<int>(left));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

// How long a keeper that took a session over waits for the echo's reply:
// a server may be loading a large font first.
constexpr int64_t kTakeOverBoundMs = 10 * 60 * 1000;
constexpr int64_t kConnectBoundMs = 10 * 1000;

// The run went without ending the session: ask for an echo, read every
// reply before it, hold, close.
// Bytes prepared before the fork: the child allocates nothing.
struct Bytes {
  const char* data;
  size_t size;
};

void takeOver(int socket, Bytes echo, Bytes token) {
  const char* echoLine = echo.data;
  const size_t echoLength = echo.size;
  const size_t tokenLength = token.size;
  const int64_t until = nowMs() + kTakeOverBoundMs;
  // The connection may still have been on its way.
  if (!awaitUntil(socket, POLLOUT, nowMs() + kConnectBoundMs)) return;
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return;
  for (size_t sent = 0; sent < echoLength;) {
    const ssize_t n = send(socket, echoLine + sent, echoLength - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && awaitUntil(socket, POLLOUT, until))
      continue;
    return;
  }
  // The token may arrive split across reads: the last bytes of one read
  // are kept in front of the next.
  char window[8192];
  size_t kept = 0;
  for (;;) {
    const ssize_t n = recv(socket, window + kept, sizeof window - kept, 0);
    if (n == 0) return;
    if (n < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && awaitUntil(socket, POLLIN, until)) continue;
      return;
    }
    const size_t filled = kept + static_cast<size_t>(n);
    if (memmem(window, filled, token.data, tokenLength)) break;
    kept = filled < tokenLength ? filled : tokenLength - 1;
    memmove(window, window + filled - kept, kept);
  }
  sleepMs(SessionKeeper::kHold.count());
}

[[noreturn]] void keep(int socket, int control, int limit, Bytes echo, Bytes token) {
  // Out of the run's session and process group, so that a Ctrl-C or a
  // hang-up meant for the run does not reach the keeper; then a second
  // fork, so that the run need not reap it.
  setsid();
  if (fork() != 0) _exit(0);  // a failed fork leaves the run unheld, as without a keeper
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU})
    sigaction(signal, &ignore, nullptr);
  // Nothing of the run stays held: not its standard streams (a caller
  // reading them to their end would wait for the keeper), not its locks.
  if (socket < 3) socket = fcntl(socket, F_DUPFD, 3);
  if (control < 3) control = fcntl(control, F_DUPFD, 3);
  const int null = open("/dev/null", O_RDWR);
  for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
  closeAllBut(socket, control, limit);
  // The run waits for this: until then the keeper held copies of the run's
  // descriptors, and a lock stays held while any copy of it is open.
  while (send(control, "C", 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }

  char message[5];
  size_t got = 0;
  for (;;) {
    const ssize_t n = recv(control, message + got, sizeof message - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the run went without a word
    got += static_cast<size_t>(n);
    if (message[0] == 'X') _exit(0);
    if (message[0] == 'H' && got == sizeof message) {
      const uint32_t hold = static_cast<uint32_t>(static_cast<unsigned char>(message[1])) |
                            static_cast<uint32_t>(static_cast<unsigned char>(message[2])) << 8 |
                            static_cast<uint32_t>(static_cast<unsigned char>(message[3])) << 16 |
                            static_cast<uint32_t>(static_cast<unsigned char>(message[4])) << 24;
      sleepMs(hold);
      _exit(0);
    }
  }
  takeOver(socket, echo, token);
  _exit(0);
}

class PosixKeeper : public SessionKeeper {
 public:
  explicit PosixKeeper(int control) : control_(control) {}
  ~PosixKeeper() override {
    if (control_ >= 0) close(control_);  // the keeper takes the session over
  }

  void release(std::chrono::milliseconds hold) override {
    const auto ms = static_cast<uint32_t>(hold.count() < 0 ? 0 : hold.count());
    const char message[5] = {'H', static_cast<char>(ms & 0xFF), static_cast<char>(ms >> 8 & 0xFF),
                             static_cast<char>(ms >> 16 & 0xFF),
                             static_cast<char>(ms >> 24 & 0xFF)};
    tell(message, sizeof message);
  }
  void abandon() override { tell("X", 1); }

 private:
  void tell(const char* message, size_t size) {
    if (control_ < 0) return;
    // Should the keeper be gone, MSG_NOSIGNAL keeps SIGPIPE from the run.
    while (send(control_, message, size, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
    close(control_);
    control_ = -1;
  }

  int control_;
};

}  // namespace

std::unique_ptr<SessionKeeper> SessionKeeper::start(intptr_t socketHandle) {
  const int socket = static_cast<int>(socketHandle);
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return nullptr;
  // Everything the keeper needs is made before the fork.
  std::random_device random;
  const std::string token =
      "bankvox-keeper-" + std::to_string(random()) + "-" + std::to_string(random());
  const std::string echoLine = "echo " + token + "\n";
  const int limit = descriptorLimit();
  const pid_t child = fork();
  if (child < 0) {
    close(pair[0]);
    close(pair[1]);
    return nullptr;
  }
  if (child == 0) {
    close(pair[0]);
    keep(socket, pair[1], limit, {echoLine.data(), echoLine.size()}, {token.data(), token.size()});
  }
  close(pair[1]);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  // Not before the keeper has closed its copies of the run's descriptors:
  // a lock the run lets go of next must not stay held by a copy. Nothing
  // comes when there is no keeper (its fork failed).
  char closed = 0;
  ssize_t got;
  while ((got = recv(pair[0], &closed, 1, 0)) < 0 && errno == EINTR) {
  }
  if (got != 1 || closed != 'C') {
    close(pair[0]);
    return nullptr;
  }
  return std::make_unique<PosixKeeper>(pair[0]);
}

}  // namespace sfman
