// The batch file's text: its header, its time stamp and a line a bank.
#include "commands/batch_text.h"

#include <cstdio>

#include "commands/path_split.h"

namespace bankvox {

// Builds the lines of a batch file from the values it is given and touches no file itself. A load
// line first passes the quoting check, then the name is cut to its base if asked, guarded against
// a leading dash, and has its percent signs doubled. The MIDI path goes through the same doubling,
// then gets carets for ECHO or quotes for start. The stamp uses its own English name tables, so
// the locale has no effect on it.
std::string batchTimeStamp(const std::tm& time) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // A value outside the table falls back to its first entry, so the index stays in bounds.
  const int day = time.tm_wday >= 0 && time.tm_wday < 7 ? time.tm_wday : 0;
  const int month = time.tm_mon >= 0 && time.tm_mon < 12 ? time.tm_mon : 0;
  char text[64];
  std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d", kDays[day], kMonths[month],
                time.tm_mday % 100, time.tm_hour % 100, time.tm_min % 100, time.tm_sec % 100,
                (time.tm_year + 1900) % 10000);
  return text;
}

bool quotableInBatch(std::string_view text) {
  for (const char c : text)
    if (c == '"' || static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

std::string escapePercent(std::string_view text) {
  std::string out;
  for (const char c : text) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

std::string midiStartArgument(std::string_view midiPath) {
  const std::string escaped = escapePercent(midiPath);
  if (escaped.find_first_of(" &|<>^(),;=") == std::string::npos) return escaped;
  return "\"" + escaped + "\"";
}

std::string midiEchoText(std::string_view midiPath) {
  std::string out;
  for (const char c : escapePercent(midiPath)) {
    if (c == '&' || c == '|' || c == '<' || c == '>' || c == '^') out += '^';
    out += c;
  }
  return out;
}

std::string batchFileName(std::string_view fileName, bool bareName, char separator) {
  std::string name(fileName);
  if (bareName) {
    const PathPieces pieces = splitPath(fileName);
    name = pieces.baseName + pieces.extension;
  }
  // Has to follow the cut: "/sf/-x.sf2" shows its dash only as a bare name.
  if (!name.empty() && name[0] == '-') name = std::string(".") + separator + name;
  return name;
}

std::string deviceOption(uint16_t device) {
  return device == 0 ? "" : "-n " + std::to_string(device) + " ";
}

std::optional<std::string> batchLoadLine(int32_t bank, std::string_view fileName, bool bareName,
                                         uint16_t device) {
  // Checks the full name, so a quote in a folder refuses the bank even when only the base name
  // would be written.
  if (!quotableInBatch(fileName)) return std::nullopt;
  char number[16];
  std::snprintf(number, sizeof number, "%3d", static_cast<int>(bank));
  return "bankvox -nt " + deviceOption(device) + number + " \"" +
         escapePercent(batchFileName(fileName, bareName)) + "\"\r\n";
}

std::string batchMediaPlayerLines(std::string_view midiPath) {
  // ECHO without text would report whether echoing is on; the 0xFF byte gives it something to
  // print.
  return "ECHO Starting MediaPlayer for playing MIDI file " + midiEchoText(midiPath) + "\r\n" +
         "start mplayer.exe " + midiStartArgument(midiPath) + "\r\n" + "ECHO \xFF\r\n";
}

}  // namespace bankvox
