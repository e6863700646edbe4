// A real FluidSynth server for the tests: no audio, no MIDI driver, no
// default SoundFont, with SIGPIPE ignored. Started only inside a private
// network namespace, since its shell listens on every interface.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bankvox::testing {

class FluidServer {
 public:
  // Why servers cannot run here, or empty when they can. With
  // BANKVOX_REQUIRE_FLUIDSYNTH=1 (as in CI) the tests fail instead of
  // skipping.
  static std::string unavailable();
  // The server binary the tests run: BANKVOX_FLUIDSYNTH, else Debian's.
  static std::string binary();
  static std::string debianBinary() { return "/usr/bin/fluidsynth"; }
  // That binary's release as major * 10000 + minor * 100 + patch
  // ("FluidSynth runtime version 2.6.0" gives 20600), 0 when unknown.
  static int release();

  explicit FluidServer(uint16_t port);
  ~FluidServer();
  FluidServer(const FluidServer&) = delete;
  FluidServer& operator=(const FluidServer&) = delete;

  // The next start runs the server as this user (the tests run as root).
  void runAs(uint32_t user) { user_ = static_cast<int64_t>(user); }
  // Starts the server, with the font it loads at start when one is named,
  // and waits until its shell accepts connections.
  bool start(const std::string& startFont = "");
  void kill();  // SIGKILL at once, then reaped
  // Kills it once no client holds a connection to it: a server killed with
  // one open keeps its port taken for a minute, and the next server on the
  // port would not start. False when a client holds on.
  bool stop();
  // Kills and starts the server again on its port, once no client holds a
  // connection to it, which would keep the port taken.
  bool restart(const std::string& startFont = "");
  uint16_t port() const { return port_; }
  int pid() const { return pid_; }

  // One command through a connection of its own; the reply's lines.
  std::vector<std::string> command(const std::string& line);
  // Loads a font as another client of the server would, at a bank offset
  // (none sent for 0, which 2.4.4 and later refuse); its id, or -1.
  int64_t load(const std::string& path, int offset = 0);

 private:
  uint16_t port_;
  int pid_ = -1;
  int64_t user_ = -1;
};

}  // namespace bankvox::testing
