// The texts of a restore script for POSIX sh, the counterpart of the batch
// file on systems without the Windows command interpreter. Every file name
// stands in single quotes, where the shell expands nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bankvox {

// From the first line to the heading of the load lines, "\n" line ends.
std::string shellScriptHeader(const std::string& stamp, uint16_t device);

// The name a load line gives: the full path, or (bare) what follows its
// last '/', the only separator here; one that begins with '-' gets "./".
std::string shellFileName(std::string_view fileName, bool bareName);

// A bank's load line; the name must already pass the batch file's checks.
// A load that fails adds its bank to $failed, and the script goes on.
std::string shellLoadLine(int32_t bank, std::string_view fileName, bool bareName, uint16_t device);

// The last lines: a script whose loads did not all succeed says which
// banks failed and exits with status 1.
std::string shellScriptFooter();

// The lines that play the MIDI file with the user's player.
std::string shellMediaPlayerLines(std::string_view midiPath);

}  // namespace bankvox
