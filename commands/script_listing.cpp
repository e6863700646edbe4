// The banks for a script to read: one record a line, tab-separated, every
// byte of a name or path kept (base/tab_fields.h escapes the few that
// would end a field or a line). With -p or -pb each preset follows its
// bank.
#include <optional>
#include <string>

#include "base/tab_fields.h"
#include "commands/bank_presets.h"
#include "commands/commands.h"

namespace bankvox {

namespace {

// Writes eight fields. The first and last bank played stay empty when no presets are known, as
// does the file when there is none, but their tabs remain, so a script can count on each field's
// position.
std::string bankRecord(uint16_t device, const ListedBank& listed) {
  const BankSpan span = spanOf(listed.presets);
  std::string line = "bank\t";
  line += std::to_string(device);
  line += '\t';
  line += std::to_string(listed.bank);
  line += '\t';
  if (span.all) line += std::to_string(span.all->first);
  line += '\t';
  if (span.all) line += std::to_string(span.all->second);
  line += '\t';
  line += escapeField(listed.name);
  line += '\t';
  if (listed.file) line += escapeField(*listed.file);
  line += listed.samplesOnDemand ? "\ton-demand\n" : "\t\n";
  return line;
}

// Also eight fields. The number of the owning bank comes before the preset's own bank, which ties
// the record to its bank record even when the two differ, as for a drum kit at 130 in bank 2.
std::string presetRecord(uint16_t device, int32_t bank, const BankPreset& preset) {
  std::string line = "preset\t";
  for (const int32_t number : {static_cast<int32_t>(device), bank, preset.bank, preset.program}) {
    line += std::to_string(number);
    line += '\t';
  }
  line += preset.drumKit ? "drum\t" : "melodic\t";
  line += escapeField(preset.hiddenBy);
  line += '\t';
  line += escapeField(preset.name);
  return line + "\n";
}

}  // namespace

// -p takes precedence over -pb and lists every bank; with neither, the bank records come alone.
void writeScriptListing(const OptionParser& parser, SfManagerClient& client, uint16_t device,
                        Console& console) {
  const bool withPresets = parser.isSet("-p") || parser.isSet("-pb");
  std::optional<int32_t> only;
  if (parser.isSet("-pb") && !parser.isSet("-p")) {
    only = chosenBank(parser, client).bank;
    // The text chosenBank gives is dropped here for one fixed reason, and no record is written.
    if (!only) {
      console.markError();
      console.reasonLine("-pb: no bank 0 to 127 that holds a font of its own");
      return;
    }
  }
  const BankListing listing = listDeviceBanks(client, only);
  std::string text;
  for (const ListedBank& listed : listing.banks) {
    text += bankRecord(device, listed);
    if (withPresets)
      for (const BankPreset& preset : listed.presets)
        text += presetRecord(device, listed.bank, preset);
  }
  console.write(text);
  console.flush();
  // The records gathered before the failure are already written and flushed, so a script gets
  // those banks and the error mark tells it that the listing is incomplete.
  if (listing.failure) {
    console.markError();
    std::string reason = "bank ";
    reason += std::to_string(listing.failure->first);
    reason += ": Couldn't get bank name. ";
    reason += sfErrorText(listing.failure->second);
    console.reasonLine(reason);
  }
}

}  // namespace bankvox
