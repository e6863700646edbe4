// -l: the device's banks, a line each.
#include <string>

#include "commands/commands.h"
#include "base/printable_text.h"

namespace bankvox {

void listBanks(const OptionParser& parser, SfManagerClient& client, bool verbose,
               Console& console) {
  if (verbose) console.write("Listing SoundBanks\n");
  std::string name;
  std::string fileName;
  for (int32_t bank = 0; bank <= 127; ++bank) {
    if (client.bankOwner(bank) != bank) continue;
    const int32_t result = client.bankName(bank, name);
    if (result != 0) {
      console.line("");
      console.errorLine("Error: Couldn't get bank name (bank " + std::to_string(bank) + "). " +
                        sfErrorText(result));
      return;
    }
    std::string line = "[";
    if (bank < 100) line += ' ';
    if (bank < 10) line += ' ';
    line += std::to_string(bank) + "] " + printableText(name);
    // A failed file-name query ends the line after the name, whatever its
    // code: a card's manager answers 107 for its ROM bank, and a name too
    // long to come back whole is never shown cut, as it would name another
    // file.
    if (parser.isSet("-L") && client.bankFileName(bank, fileName) == 0)
      line += " (" + printableText(fileName) + ")";
    // One write for the whole listing, not one a line: a manager answers
    // these queries from memory, with nothing of its own to print between.
    console.write(line + "\n");
  }
  console.flush();
}

}  // namespace bankvox
