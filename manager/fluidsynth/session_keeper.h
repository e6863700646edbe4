// A process of its own that holds a copy of a server connection, so that
// the connection closes safely whatever ends the run that made it: a
// signal, a kill, a deadline with a reply still owed. FluidSynth 2.6.0
// dies of a session that closes too soon after it began, and of one that
// closes with a reply owed; a run's own hold dies with the run.
//
// The keeper is started before the connection is made. When the run ends
// the session cleanly it tells the keeper how much of the hold is left,
// closes its own copy and goes: the keeper closes the connection when the
// hold is over. When the run goes without saying so, the keeper takes the
// session over: it sends an echo of its own, reads every reply up to
// that echo's, holds the connection a while more and closes it.
//
// Only where processes fork (POSIX); elsewhere start() gives nothing and
// the run holds the connection itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace sfman {

class SessionKeeper {
 public:
  // How long the keeper holds a session after its first reply (one it
  // took over: after the echo's reply). Holding costs the run nothing
  // here, so it is ten times what a run without a keeper holds: with 12
  // CPU-bound processes on 6 cores, 50 ms after a killed run's last reply
  // was once too soon for 2.6.0, whose accepting thread had not yet stored
  // the session's handle.
  static constexpr std::chrono::milliseconds kHold{500};

  // A keeper for the socket `socket` (a descriptor), or null where none
  // can be started.
  static std::unique_ptr<SessionKeeper> start(intptr_t socket);
  virtual ~SessionKeeper() = default;

  // The session ended with nothing owed: the keeper closes its copy
  // `hold` from now (at once for 0).
  virtual void release(std::chrono::milliseconds hold) = 0;
  // The connection was never made: the keeper goes at once.
  virtual void abandon() = 0;
  // Neither: the keeper takes the session over when this object goes.
};

}  // namespace sfman
