#include "testing/fluid_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "manager/fluidsynth/fluid_shell.h"

namespace bankvox::testing {

namespace {
constexpr const char* kFluidSynth = "/usr/bin/fluidsynth";
}

std::string FluidServer::unavailable() {
  if (access(kFluidSynth, X_OK) != 0) return "fluidsynth is not installed";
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
  std::vector<const char*> arguments = {kFluidSynth, "-s", "-i", "-n", "-a", "file", "-o",
                                        "audio.file.name=/dev/null", "-o", portSetting.c_str(),
                                        "-o", "synth.default-soundfont="};
  if (!startFont.empty()) arguments.push_back(startFont.c_str());
  arguments.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    signal(SIGPIPE, SIG_IGN);  // inherited across exec: the server survives a closing client
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execv(kFluidSynth, const_cast<char* const*>(arguments.data()));
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    // A server that cannot bind its port exits with status 0.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    sfman::NetResult result;
    if (sfman::connectTcp("127.0.0.1", port_, std::chrono::milliseconds(200), result))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

void FluidServer::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::vector<std::string> FluidServer::command(const std::string& line) {
  int32_t code = 0;
  std::string why;
  auto shell = sfman::FluidShell::connect("127.0.0.1", port_, std::chrono::seconds(2),
                                          std::chrono::steady_clock::now() + std::chrono::seconds(30),
                                          code, why);
  std::vector<std::string> reply;
  if (shell) shell->command(line, reply);
  return reply;
}

}  // namespace bankvox::testing
