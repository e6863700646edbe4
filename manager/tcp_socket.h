// A TCP connection with a deadline on every step, behind one OS-free
// interface. It never blocks past the time it is given.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace sfman {

enum class NetResult { Ok, Refused, TimedOut, Closed, Failed };

class TcpSocket {
 public:
  virtual ~TcpSocket() = default;
  // Sends everything or fails.
  virtual NetResult send(const std::string& bytes, std::chrono::milliseconds timeout) = 0;
  // Appends what arrives (at least one byte) to `into`.
  virtual NetResult receive(std::string& into, std::chrono::milliseconds timeout) = 0;
};

// Connects to host:port (a name or an address) within the timeout, with
// Nagle's delay off. Null with `result` set when it cannot.
std::unique_ptr<TcpSocket> connectTcp(const std::string& host, uint16_t port,
                                      std::chrono::milliseconds timeout, NetResult& result);

}  // namespace sfman
