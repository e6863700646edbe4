// What each bank plays, for a person: its banks, then every preset as
// FluidSynth's `inst` shows one ("BBB-PPP name"), with where a drum kit is
// reached and what hides a preset that a program change does not reach.
#include <optional>
#include <string>

#include "base/printable_text.h"
#include "base/whole_number.h"
#include "commands/bank_presets.h"
#include "commands/commands.h"

namespace bankvox {

namespace {

// Built piece by piece here: GCC 12 warns falsely (-Wrestrict) on some
// sums that start with a literal.
std::string spanText(const std::pair<int32_t, int32_t>& span) {
  std::string text = span.first == span.second ? "bank " : "banks ";
  text += std::to_string(span.first);
  if (span.first == span.second) return text;
  text += " to ";
  text += std::to_string(span.second);
  return text;
}

std::string padded(int32_t value, size_t width, char fill) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), fill);
  return digits;
}

std::string headerLine(const ListedBank& listed) {
  std::string line = "[";
  line += padded(listed.bank, 3, ' ');
  line += "] ";
  line += printableText(listed.name);
  line += ": ";
  if (!listed.presetsKnown) return line + listed.noPresets;
  const BankSpan span = spanOf(listed.presets);
  if (!span.all) return line + "no presets";
  if (span.melodic) line += spanText(*span.melodic);
  if (span.melodic && span.drums) line += ", ";
  if (span.drums) {
    line += "drum kits in ";
    line += spanText(*span.drums);
  }
  if (listed.samplesOnDemand) line += "; samples load on demand";
  return line;
}

std::string presetLine(const BankPreset& preset) {
  std::string line = "  ";
  line += padded(preset.bank, 5, ' ');
  line += '-';
  line += padded(preset.program, 3, '0');
  line += ' ';
  line += printableText(preset.name);
  // The percussion channel reaches bank 128 + N by a bank select of N
  // (FluidSynth from 2.4 on; 2.3 stays at 128).
  if (preset.drumKit && preset.bank >= 128 && preset.bank <= 255) {
    line += "  (drum kit: bank select ";
    line += std::to_string(preset.bank - 128);
    line += " on the percussion channel)";
  } else if (preset.drumKit) {
    line += "  (drum kit)";
  }
  if (!preset.hiddenBy.empty()) {
    line += "  (hidden by ";
    line += printableText(preset.hiddenBy);
    line += ')';
  }
  return line;
}

// The bank of -pb, checked as a clear checks its bank; nothing after an
// error line.
std::optional<int32_t> chosenBank(const OptionParser& parser, SfManagerClient& client,
                                  Console& console) {
  const std::string& typed = parser.optionParameters("-pb").at(0);
  const std::optional<int32_t> number = readWholeNumber(typed);
  const std::string n = number ? std::to_string(*number) : printableText(typed);
  std::string error = "Error: Bank number ";
  if (!number || *number < 0 || *number > 127) {
    error = "Error: Bank number out of range. The banknumber specified is ";
    error += n;
    error += ", it should be in the range [0..127]";
    console.errorLine(error);
    return std::nullopt;
  }
  const int32_t owner = client.bankOwner(*number);
  if (owner == *number) return number;
  error += n;
  if (owner == -1) {
    error += " is not in use";
  } else {
    error += " is owned by bank ";
    error += std::to_string(owner);
  }
  console.errorLine(error);
  return std::nullopt;
}

}  // namespace

void listPresets(const OptionParser& parser, SfManagerClient& client, bool verbose,
                 Console& console) {
  // For scripts the same listing comes in its own form.
  if (parser.isSet("-s")) return;
  std::optional<int32_t> only;
  if (parser.isSet("-pb") && !parser.isSet("-p")) {
    only = chosenBank(parser, client, console);
    if (!only) return;
  }
  if (verbose) console.write("Listing presets\n");
  const BankListing listing = listDeviceBanks(client, true, only);
  std::string text;
  for (const ListedBank& listed : listing.banks) {
    text += headerLine(listed) + "\n";
    for (const BankPreset& preset : listed.presets) text += presetLine(preset) + "\n";
  }
  console.write(text);
  if (listing.failure) {
    console.line("");
    std::string error = "Error: Couldn't get bank name (bank ";
    error += std::to_string(listing.failure->first);
    error += "). ";
    error += sfErrorText(listing.failure->second);
    console.errorLine(error);
  }
  console.flush();
}

}  // namespace bankvox
