// Any bytes as a FluidSynth server's reply lines to fonts, load and inst.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "manager/fluidsynth/fluid_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(data[i]);
    }
  }
  if (!line.empty()) lines.push_back(line);
  if (const auto fonts = sfman::fluid::parseFonts(lines))
    for (const auto& font : *fonts)
      if (font.id <= 0) std::abort();
  int64_t id = 0;
  if (sfman::fluid::parseLoad(lines, 5, id) == sfman::fluid::LoadReply::Loaded && id <= 0)
    std::abort();
  sfman::fluid::parseInst(lines);
  // Whatever a path holds, the command sent for it is one line.
  const std::string path(reinterpret_cast<const char*>(data), size);
  if (const auto command = sfman::fluid::loadCommand(path, 5))
    if (command->find_first_of(std::string("\r\n\0", 3)) != std::string::npos ||
        command->size() > sfman::fluid::kMaxLine)
      std::abort();
  return 0;
}
