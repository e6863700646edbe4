// Any argument vector (arguments split at NUL bytes) through the option
// parser and the front end's checks.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_table.h"
#include "cli/front_end.h"
#include "console/option_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> arguments = {"bankvox"};
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  // What follows the last NUL is an argument too, even when empty: "a" and a NUL give "a" and "",
  // and no input at all gives one empty argument.
  arguments.push_back(current);
  std::vector<const char*> argv;
  // Pointers are taken only once the list is complete; a later push_back could move the strings
  // and leave them dangling.
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  // Opened once for the process, since this function runs again for each input.
  static std::FILE* sink = std::fopen("/dev/null", "w");
  bankvox::Console console(sink);
  bankvox::OptionParser parser(bankvox::makeOptionTable());
  const bankvox::ParseResult result = parser.parse(static_cast<int>(argv.size()), argv.data());
  bankvox::runFrontEnd(parser, result, argv[0], console);
  return 0;
}
