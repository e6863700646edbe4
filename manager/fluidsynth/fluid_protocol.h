// The text a FluidSynth shell speaks: the commands we send and the replies
// we understand. Pure functions, so that every reply parser can be fed
// arbitrary bytes in the tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sfman::fluid {

// The shell drops a connection whose line holds more than this.
inline constexpr size_t kMaxLine = 1022;

struct LoadedFont {
  int64_t id = 0;
  std::string path;
};

// "ID  Name" then "%2d  %s" lines; a line saying no font is loaded gives an
// empty list. Nothing for a reply we do not understand.
std::optional<std::vector<LoadedFont>> parseFonts(const std::vector<std::string>& lines);

// "loaded SoundFont has ID N", or from 2.4.4 on "... and bankofs=B", where
// B echoes the offset asked for: a B other than `bank` is no answer to our
// command.
enum class LoadReply { Loaded, Failed, Garbled };
LoadReply parseLoad(const std::vector<std::string>& lines, int bank, int64_t& id);

// "BBB-PPP name" lines (the bank with the font's offset added): each
// preset in the order the server lists them. Nothing for a reply we do not
// understand.
struct InstPreset {
  int bank = 0;
  int program = 0;
  std::string name;
};
std::optional<std::vector<InstPreset>> parseInstPresets(const std::vector<std::string>& lines);

// The presets' distinct banks, rising.
std::vector<int> distinctBanks(const std::vector<InstPreset>& presets);
// The same lines' distinct banks.
std::optional<std::vector<int>> parseInst(const std::vector<std::string>& lines);

// The path in single quotes for the shell's tokenizer. Nothing when no
// quoting can carry it (a NUL, CR or LF ends or changes the line).
std::optional<std::string> quotePath(const std::string& path);

// "load '<path>' 1 <bank>", for bank 0 "load '<path>' 1" (2.4.4 and later
// refuse an offset of 0, and every version takes none as 0); nothing when
// it cannot be sent safely.
std::optional<std::string> loadCommand(const std::string& path, int bank);

}  // namespace sfman::fluid
