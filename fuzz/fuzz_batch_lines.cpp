// Any bytes as a bank's file name and as a MIDI path: every line a batch
// file gets runs bankvox, echoes, or starts the media player on one
// argument, and nothing else.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "commands/batch_text.h"
#include "commands/shell_text.h"

namespace {

[[noreturn]] void fail() { std::abort(); }

// A '%' only in pairs, and no line break or quote that could end the line
// or its quoting.
void checkQuotedText(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == '"') fail();
    if (c == '%') {
      if (i + 1 >= text.size() || text[i + 1] != '%') fail();
      ++i;
    }
  }
}

// The one word sh makes of single-quoted text and \' escapes; anything
// else (a blank, an expansion) is a fault.
std::string shellWord(std::string_view text) {
  std::string word;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\'') {
      word += '\'';
      i += 2;
    } else if (text[i] == '\'') {
      const size_t close = text.find('\'', i + 1);
      if (close == std::string_view::npos) fail();
      word += text.substr(i + 1, close - i - 1);
      i = close + 1;
    } else {
      fail();
    }
  }
  return word;
}

std::string_view takeLine(std::string_view& lines) {
  const size_t end = lines.find("\r\n");
  if (end == std::string_view::npos) fail();
  const std::string_view line = lines.substr(0, end);
  lines.remove_prefix(end + 2);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  for (const bool bare : {false, true}) {
    const auto line = bankvox::batchLoadLine(127, name, bare, 0);
    if (!line) {
      if (bankvox::quotableInBatch(name)) fail();
      continue;
    }
    std::string_view rest = *line;
    const std::string_view text = takeLine(rest);
    if (!rest.empty()) fail();
    const std::string_view prefix = "bankvox -nt 127 \"";
    if (text.substr(0, prefix.size()) != prefix || text.back() != '"' ||
        text.size() < prefix.size() + 1)
      fail();
    checkQuotedText(text.substr(prefix.size(), text.size() - prefix.size() - 1));

    const std::string shell = bankvox::shellLoadLine(127, name, bare, 3);
    const std::string_view shellPrefix = "bankvox -nt -n 3 127 ";
    const std::string_view shellSuffix = " || failed=\"$failed 127\"\n";
    if (shell.substr(0, shellPrefix.size()) != shellPrefix ||
        shell.size() < shellPrefix.size() + shellSuffix.size() ||
        shell.substr(shell.size() - shellSuffix.size()) != shellSuffix)
      fail();
    const std::string word = shellWord(std::string_view(shell).substr(
        shellPrefix.size(), shell.size() - shellPrefix.size() - shellSuffix.size()));
    if (word != bankvox::shellFileName(name, bare) || (!word.empty() && word[0] == '-')) fail();
  }
  if (!bankvox::quotableInBatch(name)) return 0;  // such MIDI paths are refused before
  const std::string mediaLines = bankvox::batchMediaPlayerLines(name);
  std::string_view media = mediaLines;
  const std::string_view echo = takeLine(media);
  const std::string_view start = takeLine(media);
  if (takeLine(media) != "ECHO \xFF" || !media.empty()) fail();
  if (echo.substr(0, 5) != "ECHO ") fail();
  for (size_t i = 5; i < echo.size(); ++i)
    if (std::string_view("&|<>").find(echo[i]) != std::string_view::npos && echo[i - 1] != '^')
      fail();
  const std::string_view command = "start mplayer.exe ";
  if (start.substr(0, command.size()) != command) fail();
  const std::string_view argument = start.substr(command.size());
  if (!argument.empty() && argument.front() == '"') {
    if (argument.size() < 2 || argument.back() != '"') fail();
    checkQuotedText(argument.substr(1, argument.size() - 2));
  } else {
    if (argument.find_first_of(" &|<>^(),;=\"") != std::string_view::npos) fail();
    checkQuotedText(argument);
  }
  return 0;
}
