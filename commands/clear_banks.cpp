// -c and -C: one bank cleared, or every user bank.
#include <optional>
#include <string>

#include "base/printable_text.h"
#include "base/whole_number.h"
#include "commands/commands.h"

namespace bankvox {

// Clears SoundFont banks through the manager client and reports the outcome on the console. A
// single bank is sent for clearing only if its number lies in 0..127 and the client names the bank
// as its own owner. Clearing all of them is one call to the client. A nonzero result becomes an
// error line, while success is printed only in verbose mode.
void clearSoundBank(const OptionParser& parser, SfManagerClient& client, bool verbose,
                    Console& console) {
  const std::string& typed = parser.optionParameters("-c").at(0);
  const std::optional<int32_t> number = readWholeNumber(typed);
  // A text that is no number is shown as typed: it names no bank at all.
  const int32_t bank = number.value_or(-1);
  // A number is printed from its value, so " +5" is reported as 5.
  const std::string n = number ? std::to_string(bank) : printableText(typed);
  if (verbose) console.line("Clearing SoundBank " + n);
  if (!number || bank < 0 || bank > 127) {
    // Plain write also carries success messages, so the failure has to be marked separately.
    console.markError();
    console.write("Error: Bank number out of range. The banknumber specified is " + n +
                  ", it should be in the range [0..127]\n");
    return;
  }
  const int32_t owner = client.bankOwner(bank);
  if (owner == -1) {
    console.errorLine("Error: Bank number " + n + " is not in use and can not be cleared");
    return;
  }
  if (owner != bank) {
    console.errorLine("Error: Bank number " + n + " is owned by bank " + std::to_string(owner) +
                      " and can not be cleared");
    return;
  }
  const int32_t result = client.clearBank(bank);
  if (result != 0) {
    console.errorLine("Error: Couldn't clear bank number " + n + ". " + sfErrorText(result));
    return;
  }
  if (verbose) console.write("Bank number " + n + " has been cleared successfully\n");
}

void clearAllSoundBanks(SfManagerClient& client, bool verbose, Console& console) {
  if (verbose) console.write("Clearing all SoundBanks...");
  // With false, bank 0 is left alone: of banks 0, 3 and 127 the tests see only 3 and 127 cleared.
  const int32_t result = client.clearAllBanks(false);
  if (result != 0) {
    // In verbose mode this ends the open progress line; otherwise an empty line precedes the
    // error, as the AllFailure row expects.
    console.line("");
    console.errorLine("Error: Couldn't clear banks. " + sfErrorText(result));
    return;
  }
  if (verbose) console.write("All Soundbanks have been cleared successfully\n");
}

}  // namespace bankvox
