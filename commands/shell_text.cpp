// The shell script's text: its header and a quoted line a bank.
#include "commands/shell_text.h"

#include <cstdio>

#include "base/path_text.h"
#include "base/shell_quote.h"
#include "console/product.h"
#include "commands/batch_text.h"

namespace bankvox {

// The stamp lands on a "#" line, so it must hold no line break: sh would run what follows one as a
// command.
std::string shellScriptHeader(const std::string& stamp, uint16_t device) {
  std::string text;
  text += "#!/bin/sh\n";
  text += "# This shell script was created at " + stamp + " by " + kProductName + "\n";
  text += std::string("#      ") + kAttribution + "\n";
  text += "#" + std::string(17, ' ') + kWebAddress + "\n";
  text += "\n";
  text += "bankvox -t\n";
  text += "\n";
  text += "echo 'Clearing all User Banks'\n";
  text += "bankvox -nt " + deviceOption(device) + "-C\n";
  text += "\n";
  text += "echo\n";
  text += "echo 'Loading SoundFonts'\n";
  // Empties $failed before the first load line, so a value inherited from the caller's environment
  // cannot make the footer report a failure.
  text += "failed=\n";
  return text;
}

std::string shellFileName(std::string_view fileName, bool bareName) {
  if (bareName) {
    fileName = fileNameOf(fileName, PathRule::Posix);
  }
  return batchFileName(fileName, false, '/');
}

std::string shellLoadLine(int32_t bank, std::string_view fileName, bool bareName, uint16_t device) {
  char number[16];
  // Pads the bank to three columns, so 5 becomes "  5"; sh drops the extra blanks.
  std::snprintf(number, sizeof number, "%3d", static_cast<int>(bank));
  return "bankvox -nt " + deviceOption(device) + number + " " +
         singleQuoted(shellFileName(fileName, bareName)) + " || failed=\"$failed " +
         std::to_string(bank) + "\"\n";
}

std::string shellScriptFooter() {
  // Each failed load appended a blank and its bank, so banks 3 and 12 read " 3 12" here and the
  // message needs no blank after its colon.
  return "if [ -n \"$failed\" ]; then\n"
         "  echo \"Banks that could not be loaded:$failed\" >&2\n"
         "  exit 1\n"
         "fi\n";
}

// With MIDI_PLAYER unset or empty, xdg-open runs. The expansion stands unquoted, so a value with
// blanks splits into a command and its arguments.
std::string shellMediaPlayerLines(std::string_view midiPath) {
  // printf, not echo: some shells' echo reads backslashes in the name.
  return "printf '%s\\n' " +
         singleQuoted("Starting MediaPlayer for playing MIDI file " + std::string(midiPath)) +
         "\n${MIDI_PLAYER:-xdg-open} " + singleQuoted(midiPath) + "\necho\n";
}

}  // namespace bankvox
