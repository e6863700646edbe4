// What each bank plays: asked of our library, or read from the bank's
// file when the manager cannot tell.
#include "commands/bank_presets.h"

#include <algorithm>

#include "base/printable_text.h"
#include "base/whole_number.h"
#include "manager/soundfont/byte_source.h"
#include "manager/soundfont/font_presets.h"
#include "manager/soundfont/reader.h"

namespace bankvox {

namespace {

// A manager that lists no presets (a card's own): what the bank's file
// says, the way our reader reads it, if the file is there to read.
void presetsFromFile(ListedBank& listed) {
  // The start of each reason below. Every early return completes it in noPresets and leaves
  // presetsKnown false.
  const std::string unlisted = "the device's manager lists no presets";
  if (!listed.file || listed.file->empty()) {
    listed.noPresets = unlisted + ", nor the bank's file";
    return;
  }
  sfman::FileSource source(*listed.file);
  if (!source.isOpen()) {
    listed.noPresets = unlisted + ", and the bank's file cannot be read";
    return;
  }
  const sfman::SoundFontResult result = sfman::readSoundFont(source, {.presets = true});
  if (!result.ok) {
    listed.noPresets = unlisted + ", and the bank's file does not read as a SoundFont";
    return;
  }
  listed.presets = sfman::presetsAt(static_cast<uint16_t>(listed.bank), result.info.presets);
  listed.presetsKnown = true;
}

// Fills in either the presets or the one-line reason for their absence. The file name must already
// be in `listed`, since the fallback reads that file.
void askPresets(SfManagerClient& client, ListedBank& listed) {
  PresetList list;
  const int32_t result = client.bankPresets(listed.bank, list);
  if (result == 0) {
    listed.presetsKnown = true;
    listed.samplesOnDemand = list.samplesOnDemand;
    listed.presets = std::move(list.presets);
    return;
  }
  // Only this code leads to the bank's file; any other failure is reported as the manager gave it.
  if (result == sf::kSupportInvalid) {
    presetsFromFile(listed);
    return;
  }
  listed.noPresets = "the presets cannot be listed: " + sfErrorText(result);
}

// Stretches the span to include `bank`; the first bank becomes both ends. Banks 5, 3 and 9 in turn
// give 5 to 5, 3 to 5, then 3 to 9.
void widen(std::optional<std::pair<int32_t, int32_t>>& span, int32_t bank) {
  if (!span)
    span = std::pair{bank, bank};
  else
    span = std::pair{std::min(span->first, bank), std::max(span->second, bank)};
}

}  // namespace

// Each preset widens the span of its own kind and the common one. Melodic presets in banks 0 and 8
// and a drum kit in bank 128 give 0 to 8, 128 to 128 and 0 to 128. An empty list leaves all three
// unset.
BankSpan spanOf(const std::vector<BankPreset>& presets) {
  BankSpan span;
  for (const BankPreset& preset : presets) {
    widen(preset.drumKit ? span.drums : span.melodic, preset.bank);
    widen(span.all, preset.bank);
  }
  return span;
}

BankListing listDeviceBanks(SfManagerClient& client, std::optional<int32_t> onlyBank) {
  BankListing listing;
  for (int32_t bank = 0; bank <= 127; ++bank) {
    if (onlyBank && bank != *onlyBank) continue;
    // A bank that does not own itself is either unused or part of another bank's font, which is
    // listed under its owner.
    if (client.bankOwner(bank) != bank) continue;
    ListedBank listed;
    listed.bank = bank;
    // A failed name ends the whole listing; this bank is dropped and the earlier ones are kept.
    if (const int32_t result = client.bankName(bank, listed.name)) {
      listing.failure = std::pair{bank, result};
      return listing;
    }
    std::string file;
    // A failed file name query is no error: `file` stays unset and the bank is still listed.
    if (client.bankFileName(bank, file) == 0) listed.file = file;
    askPresets(client, listed);
    listing.banks.push_back(std::move(listed));
  }
  return listing;
}

// For runs with -pb only, as at(0) needs its parameter. Exactly one of `bank` and `error` is
// filled in.
ChosenBank chosenBank(const OptionParser& parser, SfManagerClient& client) {
  const std::string& typed = parser.optionParameters("-pb").at(0);
  const std::optional<int32_t> number = readWholeNumber(typed);
  const std::string n = number ? std::to_string(*number) : printableText(typed);
  ChosenBank chosen;
  // Built piece by piece: GCC 12 warns falsely (-Wrestrict) on some sums
  // that start with a literal.
  if (!number || *number < 0 || *number > 127) {
    chosen.error = "Error: Bank number out of range. The banknumber specified is ";
    chosen.error += n;
    chosen.error += ", it should be in the range [0..127]";
    return chosen;
  }
  const int32_t owner = client.bankOwner(*number);
  if (owner == *number) {
    chosen.bank = number;
    return chosen;
  }
  chosen.error = "Error: Bank number ";
  chosen.error += n;
  // An owner of -1 means that no font uses the bank.
  if (owner == -1) {
    chosen.error += " is not in use";
  } else {
    chosen.error += " is owned by bank ";
    chosen.error += std::to_string(owner);
  }
  return chosen;
}

}  // namespace bankvox
