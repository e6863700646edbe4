// A FluidSynth server on loopback for a test, started and stopped with it.
#include "testing/fluid_server.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "manager/fluidsynth/fluid_protocol.h"
#include "manager/fluidsynth/fluid_shell.h"
#include "testing/process.h"
#include "testing/wait_for.h"

namespace bankvox::testing {

namespace {
// BANKVOX_FLUIDSYNTH names the server to test against; Debian's by default.
std::string serverBinary() {
  const char* chosen = std::getenv("BANKVOX_FLUIDSYNTH");
  return chosen && *chosen ? chosen : FluidServer::debianBinary();
}
}  // namespace

std::string FluidServer::binary() { return serverBinary(); }

int FluidServer::release() {
  const std::string out = runProcess({serverBinary(), "--version"}, {}).out;
  const std::string lead = "runtime version ";
  const size_t at = out.find(lead);
  int major = 0, minor = 0, patch = 0;
  if (at == std::string::npos ||
      std::sscanf(out.c_str() + at + lead.size(), "%d.%d.%d", &major, &minor, &patch) != 3)
    return 0;
  return major * 10000 + minor * 100 + patch;
}

std::string FluidServer::unavailable() {
  if (access(serverBinary().c_str(), X_OK) != 0) return serverBinary() + " is not installed";
  const char* private_network = std::getenv("BANKVOX_PRIVATE_NETWORK");
  if (!private_network || std::string(private_network) != "1")
    return "not inside a private network namespace (run through testing/in-private-network)";
  return "";
}

FluidServer::FluidServer(uint16_t port) : port_(port) {}

FluidServer::~FluidServer() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

bool FluidServer::start(const std::string& startFont) {
  const std::string portSetting = "shell.port=" + std::to_string(port_);
  const std::string program = serverBinary();
  std::vector<const char*> arguments = {program.c_str(),
                                        "-s",
                                        "-i",
                                        "-n",
                                        "-a",
                                        "file",
                                        "-o",
                                        "audio.file.name=/dev/null",
                                        "-o",
                                        portSetting.c_str(),
                                        "-o",
                                        "synth.default-soundfont="};
  if (!startFont.empty()) arguments.push_back(startFont.c_str());
  arguments.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    signal(SIGPIPE, SIG_IGN);  // inherited across exec: the server survives a closing client
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (user_ >= 0) {
      const auto user = static_cast<uid_t>(user_);
      if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0) _exit(126);
    }
    execv(program.c_str(), const_cast<char* const*>(arguments.data()));
    _exit(127);
  }
  // Only a guard against a server that never comes up: a loaded machine
  // may take long to start one.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    // A server that cannot bind its port exits with status 0.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    // A session, not a bare connect-and-close, which FluidSynth 2.6.0 may
    // not survive.
    int32_t code = 0;
    std::string why;
    if (sfman::FluidShell::connect({"127.0.0.1", port_}, std::chrono::milliseconds(200),
                                   std::chrono::steady_clock::now() + std::chrono::seconds(5), code,
                                   why))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

namespace {

// The server's own ends of connections to `port` that are still open.
// TCP states in /proc/net/tcp: 01 established ... 06 time-wait, 0A listen.
int openConnections(uint16_t port) {
  int open = 0;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      const size_t colon = local.rfind(':');
      if (colon == std::string::npos || std::stoul(local.substr(colon + 1), nullptr, 16) != port)
        continue;
      if (state != "0A" && state != "06") ++open;
    }
  }
  return open;
}

}  // namespace

bool FluidServer::stop() {
  // The clients' connections' keepers hold them a moment past each run.
  if (!waitFor([&] { return openConnections(port_) == 0; })) return false;
  kill();
  return true;
}

bool FluidServer::restart(const std::string& startFont) { return stop() && start(startFont); }

void FluidServer::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::vector<std::string> FluidServer::command(const std::string& line) {
  int32_t code = 0;
  std::string why;
  // A whole SF3 file takes half a minute and more to decode on a loaded
  // machine: the deadline only guards against a hang, within the test's
  // own timeout.
  auto shell = sfman::FluidShell::connect(
      {"127.0.0.1", port_}, std::chrono::seconds(30),
      std::chrono::steady_clock::now() + std::chrono::seconds(240), code, why);
  std::vector<std::string> reply;
  if (shell) shell->command(line, reply);
  return reply;
}

}  // namespace bankvox::testing

namespace bankvox::testing {

int64_t FluidServer::load(const std::string& path, int offset) {
  const auto command = sfman::fluid::loadCommand(path, offset);
  int64_t id = -1;
  if (!command || sfman::fluid::parseLoad(this->command(*command), offset, id) !=
                      sfman::fluid::LoadReply::Loaded)
    return -1;
  return id;
}

}  // namespace bankvox::testing
