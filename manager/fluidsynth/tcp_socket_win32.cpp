// TCP connections through Winsock, with the same timeouts.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "manager/fluidsynth/tcp_socket.h"

namespace sfman {

namespace {

using Clock = std::chrono::steady_clock;

// False for a timeout and for a failed WSAPoll alike. True also covers an error or hang-up on the
// socket, which the caller's next call on it brings out.
bool await(SOCKET s, short events, Clock::time_point deadline) {
  WSAPOLLFD entry = {s, events, 0};
  return WSAPoll(&entry, 1, remainingMs(deadline)) > 0;
}

// Winsock must be started before any other call to it. The static's initializer runs once, even
// with several threads, and its outcome is kept: a failed start is not tried again.
bool startWinsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// Does not override `handOverHold`, so the base's false tells the caller that nobody holds the
// connection for it. Closing the socket here therefore ends the run's only hold on it.
class Win32Socket : public TcpSocket {
 public:
  explicit Win32Socket(SOCKET s) : s_(s) {}
  ~Win32Socket() override { closesocket(s_); }

  NetResult send(const std::string& bytes, std::chrono::milliseconds timeout) override {
    // Fixed once for all the partial writes below, so a slow peer cannot renew the time by taking
    // a few bytes at a time.
    const auto deadline = Clock::now() + timeout;
    size_t sent = 0;
    while (sent < bytes.size()) {
      const int n = ::send(s_, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
      if (n > 0) {
        sent += static_cast<size_t>(n);
        continue;
      }
      // Winsock reports errors through WSAGetLastError, not errno. Only a full send buffer is
      // worth waiting for; other failures count as a closed connection.
      if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
        if (!await(s_, POLLWRNORM, deadline)) return NetResult::TimedOut;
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
      const int n = recv(s_, buffer, sizeof buffer, 0);
      if (n > 0) {
        into.append(buffer, static_cast<size_t>(n));
        return NetResult::Ok;
      }
      // Zero bytes means that the peer has finished sending, so waiting longer would bring
      // nothing.
      if (n == 0) return NetResult::Closed;
      if (WSAGetLastError() != WSAEWOULDBLOCK) return NetResult::Closed;
      if (!await(s_, POLLRDNORM, deadline)) return NetResult::TimedOut;
    }
  }

 private:
  SOCKET s_;
};

}  // namespace

std::unique_ptr<TcpSocket> connectTcp(const std::string& host, uint16_t port,
                                      std::chrono::milliseconds timeout, NetResult& result,
                                      const std::function<void()>& tick) {
  // Covers both early returns below: Winsock that does not start and a name that does not resolve.
  result = NetResult::Failed;
  if (!startWinsock()) return nullptr;
  const auto deadline = Clock::now() + timeout;
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* addresses = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses) != 0)
    return nullptr;
  result = NetResult::Refused;
  std::unique_ptr<TcpSocket> connected;
  for (addrinfo* a = addresses; a && !connected; a = a->ai_next) {
    const SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) continue;
    // Has to be set before `connect`, which would otherwise block for as long as the system likes,
    // past `deadline` and without a `tick`. The later reads and writes rely on it too.
    u_long nonBlocking = 1;
    ioctlsocket(s, static_cast<long>(FIONBIO), &nonBlocking);  // the header's constant is unsigned
    const BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    int status = connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen));
    // Winsock's word for a connection under way is WSAEWOULDBLOCK, where POSIX says EINPROGRESS.
    // Any other error leaves `status` as it is, and the next address is tried.
    if (status == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
      const auto writable = [&](Clock::time_point until) { return await(s, POLLWRNORM, until); };
      if (!awaitInSlices(writable, deadline, tick)) {
        // Stays the result even if a later address is refused; only a connection replaces it.
        result = NetResult::TimedOut;
        closesocket(s);
        continue;
      }
      // The end of the wait does not prove success: a non-zero SO_ERROR turns it back into a
      // failure.
      int error = 0;
      int length = sizeof error;
      getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
      status = error == 0 ? 0 : SOCKET_ERROR;
    }
    if (status == 0)
      connected = std::make_unique<Win32Socket>(s);
    else
      closesocket(s);
  }
  freeaddrinfo(addresses);
  if (connected) result = NetResult::Ok;
  return connected;
}

std::vector<std::string> resolveAddresses(const std::string& host) {
  std::vector<std::string> found;
  // `getaddrinfo` is a Winsock call too, and this may be the first one in the process.
  if (!startWinsock()) return found;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* addresses = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &addresses) != 0) return found;
  for (addrinfo* a = addresses; a; a = a->ai_next) {
    char text[NI_MAXHOST];
    // NI_NUMERICHOST writes the address itself and asks for no name. An entry that cannot be
    // written is left out without failing the rest.
    if (getnameinfo(a->ai_addr, static_cast<socklen_t>(a->ai_addrlen), text, sizeof text, nullptr,
                    0, NI_NUMERICHOST) == 0)
      found.emplace_back(text);
  }
  freeaddrinfo(addresses);
  return found;
}

std::vector<std::string> thisMachinesAddresses() {
  // What the machine's own name resolves to: its interfaces' addresses.
  char name[256];
  // The order matters: `gethostname` fails before Winsock is started. `resolveAddresses` checks
  // the start again, which only reads the stored outcome.
  if (!startWinsock() || gethostname(name, sizeof name) != 0) return {};
  return resolveAddresses(name);
}

}  // namespace sfman
