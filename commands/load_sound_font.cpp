// The load: a bank number and a SoundFont file, checked and handed to
// the device.
#include <cstdio>
#include <optional>
#include <string>

#include "base/printable_text.h"
#include "base/whole_number.h"
#include "commands/commands.h"
#include "commands/full_path.h"
#include "commands/path_split.h"

namespace bankvox {

// Expects parameters 1 and 2 to be present. A failure prints one error line and returns, so the
// manager is called only with a full path and a whole number. The file name is checked first: when
// both are wrong, only the name is reported.
void loadSoundFont(const OptionParser& parser, SfManagerClient& client, bool verbose,
                   Console& console) {
  if (verbose) console.write("Loading SoundFont\n");
  const std::string& bankText = parser.parameters()[1];
  const std::string& typedName = parser.parameters()[2];
  std::string fileName = typedName;
  // A bare final dot counts as an extension, so "piano." stays as typed.
  if (!hasExtension(fileName)) fileName += ".sf2";
  const std::optional<std::string> path = fullPath(fileName);
  if (!path) {
    console.errorLine("Error: Invalid SoundFont filename '" + printableText(typedName) + "'");
    return;
  }
  const std::optional<int32_t> bank = readWholeNumber(bankText);
  if (!bank) {
    console.errorLine("Error: Couldn't load bank " + printableText(bankText) + ". " +
                      sfErrorText(sf::kBankIndexInvalid));
    return;
  }
  const int32_t result = client.loadBank(*bank, path->c_str());
  if (result != 0) {
    console.errorLine("Error: Couldn't load bank " + std::to_string(*bank) + ". " +
                      sfErrorText(result));
    return;
  }
  char number[16];
  // The longest int32_t takes 11 characters; with the brackets, two spaces and terminating zero
  // that is exactly 16.
  std::snprintf(number, sizeof number, "[%3d]  ", static_cast<int>(*bank));
  console.write(number + printableText(*path) + "\n");
}

}  // namespace bankvox
