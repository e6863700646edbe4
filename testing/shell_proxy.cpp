// A relay between a test's client and a server that can hold the
// server's replies back.
#include "testing/shell_proxy.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace bankvox::testing {

namespace {

// Relays loopback TCP connections to a server, and can drop or delay what the server answers after
// a `load` line. The constructor binds the port and starts serve() on a thread, which gives each
// accepted client a thread in relay(). The destructor writes one byte to the stop_ pipe; nothing
// reads it, so it stays readable and wakes serve() and every relay. The switches and the load
// counter are atomic because the test uses them while relays run.
sockaddr_in loopback(uint16_t port) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Repeats because send may take only part of the data. MSG_NOSIGNAL turns a closed peer into a
// false return instead of a SIGPIPE that could end the test.
bool sendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

ShellProxy::ShellProxy(uint16_t listenPort, uint16_t serverPort) : serverPort_(serverPort) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in address = loopback(listenPort);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 16) != 0) {
    close(fd);
    return;
  }
  listener_ = fd;
  if (pipe2(stop_, O_CLOEXEC) != 0) return;
  thread_ = std::thread([this] { serve(); });
}

ShellProxy::~ShellProxy() {
  if (thread_.joinable()) {
    const char stop = 's';
    if (write(stop_[1], &stop, 1) == 1) {
      // serve() is joined first, as it is what adds to relays_; afterwards the list can be walked
      // without the lock.
      thread_.join();
      for (std::thread& relay : relays_) relay.join();
    }
  }
  for (const int fd : {listener_, stop_[0], stop_[1]})
    if (fd >= 0) close(fd);
}

void ShellProxy::serve() {
  for (;;) {
    pollfd fds[] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 || fds[1].revents) return;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    // A connection of its own for each: one whose replies are held stays
    // open, with its keeper, while the next run goes through.
    std::lock_guard<std::mutex> held(relaysLock_);
    relays_.emplace_back([this, client] {
      relay(client);
      close(client);
    });
  }
}

namespace {

// How many `load` lines end among the client's bytes; `line` holds what
// came since the client's last newline.
int loadLines(const char* bytes, size_t n, std::string& line) {
  // An unfinished line carries over between calls: `lo`, then `ad a.sf2` and a newline, count as
  // one load at the second call.
  int loads = 0;
  for (size_t i = 0; i < n; ++i) {
    if (bytes[i] != '\n') {
      line += bytes[i];
      continue;
    }
    if (line.rfind("load ", 0) == 0) ++loads;
    line.clear();
  }
  return loads;
}

}  // namespace

void ShellProxy::relay(int client) {
  const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = loopback(serverPort_);
  if (connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(server);
    return;
  }
  std::string line;  // what the client sent since its last newline
  bool withheld = false;
  std::string delayed;  // the server's replies, until `passAt`
  auto passAt = std::chrono::steady_clock::now();
  char buffer[65536];
  for (;;) {
    // With a delay of 200 ms, a load at time 0 sets passAt to 200; a reply at 50 is stored, and
    // poll waits at most 150 ms before the loop returns here to send it.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
        passAt - std::chrono::steady_clock::now());
    if (!delayed.empty() && wait.count() <= 0) {
      if (!sendAll(client, delayed.data(), delayed.size())) break;
      delayed.clear();
    }
    pollfd fds[] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    const int timeout = delayed.empty() ? -1 : static_cast<int>(std::max<int64_t>(wait.count(), 1));
    if (poll(fds, 3, timeout) < 0 || fds[2].revents) break;  // the relay is closing
    if (fds[0].revents) {
      const ssize_t n = read(client, buffer, sizeof buffer);
      if (n <= 0 || !sendAll(server, buffer, static_cast<size_t>(n))) break;
      // This thread also passes the replies, so none to this load can slip by before the state is
      // set. hold_ is read here alone: clearing it later does not release a connection already
      // withheld.
      if (const int loads = loadLines(buffer, static_cast<size_t>(n), line)) {
        loads_ += loads;
        if (hold_) withheld = true;
        passAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs_.load());
      }
    }
    if (fds[1].revents) {
      const ssize_t n = read(server, buffer, sizeof buffer);
      if (n <= 0) break;
      if (withheld) continue;
      // Bytes arriving after passAt still queue behind stored ones, which keeps the stream in
      // order.
      if (std::chrono::steady_clock::now() < passAt || !delayed.empty()) {
        delayed.append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (!sendAll(client, buffer, static_cast<size_t>(n))) break;
    }
  }
  close(server);
}

}  // namespace bankvox::testing
