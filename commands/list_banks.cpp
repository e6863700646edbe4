#include <string>

#include "commands/commands.h"

namespace bankvox {

void listBanks(const OptionParser& parser, SfManagerClient& client, bool verbose,
               Console& console) {
  if (verbose) console.write("Listing SoundBanks\n");
  std::string name;
  std::string fileName;
  for (int32_t bank = 0; bank <= 127; ++bank) {
    if (client.bankOwner(bank) != bank) continue;
    int32_t result = client.bankName(bank, name);
    const bool withFile = parser.isSet("-L");
    const int32_t fileResult = result == 0 && withFile ? client.bankFileName(bank, fileName) : 0;
    // A file name too long to come back whole is a failure, never a line
    // with a cut path: that path would name another file.
    if (fileResult == sf::kPathnameInvalid) result = fileResult;
    if (result != 0) {
      console.line("");
      console.errorLine("Error: Couldn't get bank name (bank " + std::to_string(bank) + "). " +
                        sfErrorText(result));
      return;
    }
    std::string line = "[";
    if (bank < 100) line += ' ';
    if (bank < 10) line += ' ';
    line += std::to_string(bank) + "] " + name;
    if (withFile && fileResult == 0) line += " (" + fileName + ")";
    console.line(line);
  }
}

}  // namespace bankvox
