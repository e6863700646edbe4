// One connection to a FluidSynth server's command shell. The shell sends no
// prompt and no end-of-reply marker, so every command is followed by
// "echo <token>" and its reply is read up to the token's line. A connection
// is closed only with no reply owed: the server dies of SIGPIPE otherwise.
// Every wait ends at one deadline: the run's, not each command's.
//
// FluidSynth 2.6.0 stores a client thread's handle only after it started
// the thread, and deletes that handle when the session ends: a session
// that ends first kills the server. No reply tells when the handle is
// stored, so a connection to such a server stays open for a while after
// its first reply before it is closed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "manager/fluidsynth/tcp_socket.h"
#include "manager/platform/debug_log.h"

namespace sfman {

class FluidShell {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  // Connects and asks whether the server needs its connections held (see
  // above). 403 when nothing answers, 202 when the deadline passes first;
  // `why` says which.
  // `device`, when given, names the server in the signs of life ("Rack A
  // (127.0.0.1:9800)"); else its address does.
  struct Address {
    std::string host;
    uint16_t port;
  };
  static std::unique_ptr<FluidShell> connect(const Address& address,
                                             std::chrono::milliseconds connectTimeout,
                                             Deadline deadline, int32_t& code, std::string& why,
                                             const std::string& device = "");

  // Sends one command line and reads its reply lines. 0, or 403 for a lost
  // connection, 202 for no reply by the deadline, 901 for a reply we cannot
  // frame; failure() says which. After a failure the connection is unusable
  // and every later call fails.
  // `notice`, when given, is ticked while the reply is awaited; without
  // one, a wait over a second says which command's reply it awaits. A reply
  // still owed at the deadline is read for a moment longer: closing with
  // two or more of the server's writes owed kills it (SIGPIPE).
  int32_t command(const std::string& line, std::vector<std::string>& reply,
                  WaitNotice* notice = nullptr);
  // A command whose reply is always one line (`load`), sent without the
  // echo that frames the others: a run that gives up waiting for it owes
  // the server a single write, which it survives. With `atWork`, a reply
  // the deadline finds still owed is awaited for as long as `atWork` says
  // the server is working on it (asked once a second, for ten minutes at
  // most), and the rest of the run then has a few seconds more.
  int32_t commandOneLine(const std::string& line, std::string& reply, WaitNotice* notice,
                         const std::function<bool()>& atWork = {});
  // The run's deadline as this connection keeps it: later than it was
  // given once a working server was awaited past it.
  Deadline deadline() const { return deadline_; }
  const std::string& failure() const { return failure_; }
  // False once a command failed: the connection is then of no more use.
  bool usable() const { return broken_ == 0; }
  // How long after its first reply the connection is held before it is
  // closed: zero for servers that survive a short session.
  std::chrono::milliseconds closeHold() const { return closeHold_; }

  // Closes the connection, held first where the server needs it.
  ~FluidShell();
  FluidShell(const FluidShell&) = delete;
  FluidShell& operator=(const FluidShell&) = delete;

 private:
  FluidShell(std::unique_ptr<TcpSocket> socket, Deadline deadline, std::string peer);
  void noteReply();
  int32_t fail(NetResult result);
  // Receives more of a reply into pending_ until `until`, ticking `notice`.
  NetResult receiveUntil(Deadline until, WaitNotice* notice);

  std::unique_ptr<TcpSocket> socket_;
  Deadline deadline_;
  std::string peer_;  // "<host>:<port>", for the sign of life
  std::string token_;
  uint64_t sequence_ = 0;
  std::string pending_;
  int32_t broken_ = 0;
  std::string failure_;
  std::optional<std::chrono::steady_clock::time_point> firstReply_;
  std::chrono::milliseconds closeHold_{0};
};

}  // namespace sfman
