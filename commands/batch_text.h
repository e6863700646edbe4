// The texts of a generated batch file. The command interpreter expands '%'
// even between double quotes, and a quote or a line break in a name would
// end the quoting or start a command of its own; these helpers keep every
// line doing only what it says.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace bankvox {

// "Tue Dec 07 09:05:00 1999": 24 characters, English names, no line end.
std::string batchTimeStamp(const std::tm& time);

// No double quote and no control byte: such a name cannot be quoted safely.
bool quotableInBatch(std::string_view text);

// Every '%' doubled.
std::string escapePercent(std::string_view text);

// The options that make a restore line act on the device the file was
// written from: none for device 0, so that such files stay as they always
// were, else "-n N ".
std::string deviceOption(uint16_t device);

// A bank's load line, CR LF included: the name as reported, or only its
// base name and extension for a batch file to hand on. Nothing when the name
// cannot be quoted safely.
std::optional<std::string> batchLoadLine(int32_t bank, std::string_view fileName, bool bareName,
                                         uint16_t device);

// The lines that start the media player on the MIDI file, CR LF included.
std::string batchMediaPlayerLines(std::string_view midiPath);

// The file name a load line carries. A name that begins with '-' would be
// read as an option by the restoring run, so it gets the current folder in
// front, written with `separator`.
std::string batchFileName(std::string_view fileName, bool bareName, char separator = '\\');

// The MIDI path as an argument of "start": in quotes when it holds a blank
// or a character the interpreter treats specially.
std::string midiStartArgument(std::string_view midiPath);
// The MIDI path as ECHO shows it: the interpreter's operators escaped.
std::string midiEchoText(std::string_view midiPath);

}  // namespace bankvox
