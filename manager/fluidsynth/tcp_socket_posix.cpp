// TCP connections with a connect timeout and a deadline for every read
// and write.
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "manager/fluidsynth/session_keeper.h"
#include "manager/fluidsynth/tcp_socket.h"

namespace sfman {

namespace {

using Clock = std::chrono::steady_clock;

// Waits for the socket to become ready; false on timeout.
bool await(int fd, short events, Clock::time_point deadline) {
  // `poll` is asked again only after a signal cut it short. `remainingMs` is worked out anew on
  // each pass, so signals cannot stretch the wait, and past the deadline it gives 0, which makes
  // `poll` a single look without waiting.
  for (;;) {
    pollfd entry = {fd, events, 0};
    const int ready = poll(&entry, 1, remainingMs(deadline));
    // Ready also means an error or a hang-up, which `poll` reports unasked. The caller learns
    // which from its next `send`, `recv` or SO_ERROR.
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

// Owns a non-blocking descriptor: `send` and `receive` try the call first and wait in `await` only
// when the kernel has no room or no data.
class PosixSocket : public TcpSocket {
 public:
  PosixSocket(int fd, std::unique_ptr<SessionKeeper> keeper)
      : fd_(fd), keeper_(std::move(keeper)) {}
  // This body runs before `keeper_` is destroyed, so the run's copy of the socket is closed first.
  // A keeper that was not released then sees its control channel close and takes the session over
  // with its own copy.
  ~PosixSocket() override { close(fd_); }

  bool handOverHold(std::chrono::milliseconds hold) override {
    if (!keeper_) return false;
    // `release` must come before `reset`: a keeper destroyed without a word takes the session over
    // instead of just holding it. A second call finds no keeper and returns false.
    keeper_->release(hold);
    keeper_.reset();
    return true;
  }

  NetResult send(const std::string& bytes, std::chrono::milliseconds timeout) override {
    // One deadline covers the whole of `bytes`, however many writes it takes.
    const auto deadline = Clock::now() + timeout;
    size_t sent = 0;
    while (sent < bytes.size()) {
      // The kernel may take only part: of 10 bytes it takes 4, and the next pass offers the 6 from
      // offset 4. MSG_NOSIGNAL turns a vanished peer into an error return where SIGPIPE could end
      // the process.
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // On a timeout part of `bytes` may already have gone out, so sending the same message
        // again could repeat its beginning.
        if (!await(fd_, POLLOUT, deadline)) return NetResult::TimedOut;
        continue;
      }
      return NetResult::Closed;
    }
    return NetResult::Ok;
  }

  NetResult receive(std::string& into, std::chrono::milliseconds timeout) override {
    const auto deadline = Clock::now() + timeout;
    char buffer[16384];
    for (;;) {
#ifdef TCP_QUICKACK
      // Acknowledge at once: a reply in several writes otherwise waits on
      // the peer's delayed acknowledgement.
      const int on = 1;
      // Set before every `recv`, because the kernel can leave this mode on its own.
      setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#endif
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n > 0) {
        // One successful read ends the call, with at most 16384 bytes. A longer reply needs more
        // calls, and appending keeps what earlier ones brought.
        into.append(buffer, static_cast<size_t>(n));
        return NetResult::Ok;
      }
      if (n == 0) return NetResult::Closed;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return NetResult::Closed;
      if (!await(fd_, POLLIN, deadline)) return NetResult::TimedOut;
    }
  }

 private:
  int fd_;
  std::unique_ptr<SessionKeeper> keeper_;
};

}  // namespace

std::unique_ptr<TcpSocket> connectTcp(const std::string& host, uint16_t port,
                                      std::chrono::milliseconds timeout, NetResult& result,
                                      const std::function<void()>& tick) {
  const auto deadline = Clock::now() + timeout;
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* addresses = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses) != 0) {
    result = NetResult::Failed;
    return nullptr;
  }
  // Stands from here on unless an address times out or connects, so it also covers a host for
  // which no socket could be made.
  result = NetResult::Refused;
  std::unique_ptr<TcpSocket> connected;
  // The addresses share one deadline and are tried in the resolver's order until one connects.
  // After a timeout the later ones get only an immediate look.
  for (addrinfo* a = addresses; a && !connected; a = a->ai_next) {
    const int fd =
        socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Before the connection exists, so that no moment of it is unkept.
    std::unique_ptr<SessionKeeper> keeper = SessionKeeper::start(fd);
    int status = connect(fd, a->ai_addr, a->ai_addrlen);
    if (status != 0 && errno == EINPROGRESS) {
      const auto writable = [&](Clock::time_point until) { return await(fd, POLLOUT, until); };
      if (!awaitInSlices(writable, deadline, tick)) {
        result = NetResult::TimedOut;
        // `abandon` has to precede the keeper's destruction, which would otherwise count as a
        // cut-off run and start a take-over of a connection that was never made.
        if (keeper) keeper->abandon();
        close(fd);
        continue;
      }
      // Writable only means that the attempt is over. SO_ERROR tells how: 0 for connected,
      // ECONNREFUSED, for example, for a refusal.
      int error = 0;
      socklen_t length = sizeof error;
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
      status = error == 0 ? 0 : -1;
    }
    if (status == 0) {
      connected = std::make_unique<PosixSocket>(fd, std::move(keeper));
    } else {
      if (keeper) keeper->abandon();
      close(fd);
    }
  }
  freeaddrinfo(addresses);
  // Overrides a TimedOut or Refused left by an earlier address.
  if (connected) result = NetResult::Ok;
  return connected;
}

std::vector<std::string> resolveAddresses(const std::string& host) {
  std::vector<std::string> found;
  addrinfo hints{};
  // Both IPv4 and IPv6 are wanted. Naming one socket type below keeps the resolver from listing an
  // address once per type.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* addresses = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &addresses) != 0) return found;
  for (addrinfo* a = addresses; a; a = a->ai_next) {
    char text[NI_MAXHOST];
    if (getnameinfo(a->ai_addr, static_cast<socklen_t>(a->ai_addrlen), text, sizeof text, nullptr,
                    0, NI_NUMERICHOST) == 0)
      found.emplace_back(text);
  }
  freeaddrinfo(addresses);
  return found;
}

std::vector<std::string> thisMachinesAddresses() {
  std::vector<std::string> found;
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) return found;
  for (const ifaddrs* i = interfaces; i; i = i->ifa_next) {
    // An interface may have no address at all, and other families, such as link-layer entries,
    // have no IP text to give.
    if (!i->ifa_addr || (i->ifa_addr->sa_family != AF_INET && i->ifa_addr->sa_family != AF_INET6))
      continue;
    // `getifaddrs` gives no length, while `getnameinfo` needs the one that fits the family.
    const socklen_t length =
        i->ifa_addr->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    char text[NI_MAXHOST];
    if (getnameinfo(i->ifa_addr, length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0)
      found.emplace_back(text);
  }
  freeifaddrs(interfaces);
  return found;
}

}  // namespace sfman
