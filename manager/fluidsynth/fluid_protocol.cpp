// FluidSynth's shell replies read strictly: a reply that is not the
// server's is no reply.
#include "manager/fluidsynth/fluid_protocol.h"

#include <algorithm>
#include <cctype>

#include "base/shell_quote.h"
#include "base/whole_number.h"

namespace sfman::fluid {

namespace {

// Reads a decimal number with an optional sign at `at`; false when none.
// No id, bank or count a server sends has 13 digits.
bool readNumber(const std::string& text, size_t& at, int64_t& value) {
  const std::optional<int64_t> number = bankvox::readNumberAt(
      text, at, bankvox::NumberForm{.sign = true, .least = INT64_MIN, .maxDigits = 12});
  if (!number) return false;
  value = *number;
  return true;
}

}  // namespace

std::optional<std::vector<LoadedFont>> parseFonts(const std::vector<std::string>& lines) {
  std::vector<LoadedFont> fonts;
  if (lines.size() == 1 && lines[0].rfind("no SoundFont loaded", 0) == 0) return fonts;
  if (lines.empty() || lines[0] != "ID  Name") return std::nullopt;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    size_t at = 0;
    while (at < line.size() && line[at] == ' ') ++at;
    LoadedFont font;
    if (!readNumber(line, at, font.id) || font.id <= 0) return std::nullopt;
    if (line.compare(at, 2, "  ") != 0) return std::nullopt;
    font.path = line.substr(at + 2);
    fonts.push_back(std::move(font));
  }
  return fonts;
}

LoadReply parseLoad(const std::vector<std::string>& lines, int bank, int64_t& id) {
  static const std::string kLoaded = "loaded SoundFont has ID ";
  static const std::string kOffset = " and bankofs=";
  if (lines.size() != 1) return LoadReply::Garbled;
  const std::string& line = lines[0];
  if (line == "failed to load the SoundFont") return LoadReply::Failed;
  if (line.rfind(kLoaded, 0) != 0) return LoadReply::Garbled;
  size_t at = kLoaded.size();
  if (!readNumber(line, at, id) || id <= 0) return LoadReply::Garbled;
  if (at == line.size()) return LoadReply::Loaded;
  if (line.compare(at, kOffset.size(), kOffset) != 0) return LoadReply::Garbled;
  at += kOffset.size();
  int64_t offset = 0;
  if (!readNumber(line, at, offset) || at != line.size() || offset != bank)
    return LoadReply::Garbled;
  return LoadReply::Loaded;
}

std::optional<std::vector<InstPreset>> parseInstPresets(const std::vector<std::string>& lines) {
  std::vector<InstPreset> presets;
  for (const std::string& line : lines) {
    // "%03d-%03d %s": the bank may be negative or wider with an offset.
    size_t at = 0;
    int64_t bank = 0, program = 0;
    if (!readNumber(line, at, bank) || at >= line.size() || line[at] != '-') return std::nullopt;
    ++at;
    if (!readNumber(line, at, program) || (at < line.size() && line[at] != ' '))
      return std::nullopt;
    if (bank < INT32_MIN || bank > INT32_MAX || program < 0 || program > 65535) return std::nullopt;
    presets.push_back({static_cast<int>(bank), static_cast<int>(program),
                       at < line.size() ? line.substr(at + 1) : std::string()});
  }
  return presets;
}

std::vector<int> distinctBanks(const std::vector<InstPreset>& presets) {
  std::vector<int> banks;
  for (const InstPreset& preset : presets) banks.push_back(preset.bank);
  std::sort(banks.begin(), banks.end());
  banks.erase(std::unique(banks.begin(), banks.end()), banks.end());
  return banks;
}

std::optional<std::vector<int>> parseInst(const std::vector<std::string>& lines) {
  const auto presets = parseInstPresets(lines);
  if (!presets) return std::nullopt;
  return distinctBanks(*presets);
}

std::optional<std::string> quotePath(const std::string& path) {
  // A line end would end the command; the server reads the words of one
  // line as a shell does.
  if (path.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos) return std::nullopt;
  return bankvox::singleQuoted(path);
}

std::optional<std::string> loadCommand(const std::string& path, int bank) {
  const std::optional<std::string> quoted = quotePath(path);
  if (!quoted) return std::nullopt;
  std::string line = "load " + *quoted + " 1";
  if (bank != 0) {
    line += ' ';  // appended apart: GCC 12 warns falsely (-Wrestrict) on " " + text
    line += std::to_string(bank);
  }
  if (line.size() > kMaxLine) return std::nullopt;
  return line;
}

}  // namespace sfman::fluid
