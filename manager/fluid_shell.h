// One connection to a FluidSynth server's command shell. The shell sends no
// prompt and no end-of-reply marker, so every command is followed by
// "echo <token>" and its reply is read up to the token's line. A connection
// is closed only with no reply owed: the server dies of SIGPIPE otherwise.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "manager/tcp_socket.h"

namespace sfman {

class FluidShell {
 public:
  // 403 when nothing answers in time.
  static std::unique_ptr<FluidShell> connect(const std::string& host, uint16_t port,
                                             std::chrono::milliseconds connectTimeout,
                                             std::chrono::milliseconds timeout, int32_t& code);

  // Sends one command line and reads its reply lines. 0, or 403 for a lost
  // connection, 202 for no reply in time, 901 for a reply we cannot frame.
  // After a failure the connection is unusable and every later call fails.
  int32_t command(const std::string& line, std::vector<std::string>& reply);

 private:
  FluidShell(std::unique_ptr<TcpSocket> socket, std::chrono::milliseconds timeout);

  std::unique_ptr<TcpSocket> socket_;
  std::chrono::milliseconds timeout_;
  std::string token_;
  uint64_t sequence_ = 0;
  std::string pending_;
  int32_t broken_ = 0;
};

}  // namespace sfman
