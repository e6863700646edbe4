// A TCP connection with a deadline on every step, behind one OS-free
// interface. It never blocks past the time it is given.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sfman {

enum class NetResult { Ok, Refused, TimedOut, Closed, Failed };

class TcpSocket {
 public:
  virtual ~TcpSocket() = default;
  // Sends everything or fails.
  virtual NetResult send(const std::string& bytes, std::chrono::milliseconds timeout) = 0;
  // Appends what arrives (at least one byte) to `into`.
  virtual NetResult receive(std::string& into, std::chrono::milliseconds timeout) = 0;
  // The session ends with nothing owed: whether a keeper of the connection
  // (session_keeper.h) holds it `hold` longer, so that the run need not;
  // false when there is none. A socket that goes without this call leaves
  // its keeper to end the session.
  virtual bool handOverHold(std::chrono::milliseconds hold) {
    (void)hold;
    return false;
  }
};

// Milliseconds left until the deadline, never below 0.
inline int remainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Waits with `await(until)` in quarter-second slices up to `deadline`,
// calling `tick` between them: what each platform's connect shares.
template <typename Await>
bool awaitInSlices(Await await, std::chrono::steady_clock::time_point deadline,
                   const std::function<void()>& tick) {
  for (;;) {
    const auto slice =
        std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(250));
    if (await(slice)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (tick) tick();
  }
}

// Connects to host:port (a name or an address) within the timeout, with
// Nagle's delay off. Null with `result` set when it cannot. `tick`, when
// given, is called every quarter of a second while the connection waits.
std::unique_ptr<TcpSocket> connectTcp(const std::string& host, uint16_t port,
                                      std::chrono::milliseconds timeout, NetResult& result,
                                      const std::function<void()>& tick = nullptr);

// The numeric addresses a host name or address resolves to, in the
// resolver's order; empty when it does not resolve.
std::vector<std::string> resolveAddresses(const std::string& host);

// This machine's own addresses, numeric, in the same words.
std::vector<std::string> thisMachinesAddresses();

}  // namespace sfman
