// What each bank plays, for a person: its banks, then every preset as
// FluidSynth's `inst` shows one ("BBB-PPP name"), with where a drum kit is
// reached and what hides a preset that a program change does not reach.
#include <optional>
#include <string>

#include "base/printable_text.h"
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

}  // namespace

void listPresets(const OptionParser& parser, SfManagerClient& client, bool verbose,
                 Console& console) {
  // For scripts the same listing comes in its own form.
  if (parser.isSet("-s")) return;
  std::optional<int32_t> only;
  if (parser.isSet("-pb") && !parser.isSet("-p")) {
    const ChosenBank chosen = chosenBank(parser, client);
    if (!chosen.bank) {
      console.errorLine(chosen.error);
      return;
    }
    only = chosen.bank;
  }
  if (verbose) console.write("Listing presets\n");
  const BankListing listing = listDeviceBanks(client, only);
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
