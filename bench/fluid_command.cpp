// Sends commands straight to a FluidSynth server's shell, one connection
// for them all, for the reference timings of bench/compare:
//   fluid_command PORT 'load /path/font.sf2 1 3' ['load ...' ...]
//   fluid_command PORT --unload-all
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "manager/fluidsynth/fluid_protocol.h"
#include "manager/fluidsynth/fluid_shell.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: fluid_command PORT COMMAND...|--unload-all\n");
    return 2;
  }
  int32_t code = 0;
  std::string why;
  auto shell = sfman::FluidShell::connect(
      {"127.0.0.1", static_cast<uint16_t>(std::atoi(argv[1]))}, std::chrono::seconds(2),
      std::chrono::steady_clock::now() + std::chrono::seconds(120), code, why);
  if (!shell) return 1;
  std::vector<std::string> reply;
  const std::string command = argv[2];
  if (command != "--unload-all") {
    for (int i = 2; i < argc; ++i) {
      if (shell->command(argv[i], reply) != 0) return 1;
      for (const std::string& line : reply) std::printf("%s\n", line.c_str());
    }
    return 0;
  }
  if (shell->command("fonts", reply) != 0) return 1;
  const auto fonts = sfman::fluid::parseFonts(reply);
  if (!fonts) return 1;
  for (const auto& font : *fonts)
    if (shell->command("unload " + std::to_string(font.id), reply) != 0) return 1;
  return 0;
}
