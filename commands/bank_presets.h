// The banks of the open device with what each one plays, for the preset
// listing and the listing for scripts: asked of the manager library where
// it lists presets, read from the bank's file where it does not.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/option_parser.h"
#include "sfman/sf_manager_client.h"

namespace bankvox {

struct ListedBank {
  int32_t bank = 0;
  std::string name;
  std::optional<std::string> file;  // nothing when the manager does not say
  // Whether the presets are known; when not, why: one line.
  bool presetsKnown = false;
  std::string noPresets;
  bool samplesOnDemand = false;
  std::vector<BankPreset> presets;
};

// The lowest and the highest bank of a bank's melodic presets and of its
// drum kits; nothing for a kind it has none of.
struct BankSpan {
  std::optional<std::pair<int32_t, int32_t>> melodic, drums, all;
};
BankSpan spanOf(const std::vector<BankPreset>& presets);

struct BankListing {
  std::vector<ListedBank> banks;
  // A name query that failed: the bank and the manager's code; the banks
  // before it are listed.
  std::optional<std::pair<int32_t, int32_t>> failure;
};

// Every bank that owns a font, or only `onlyBank`, with its presets.
BankListing listDeviceBanks(SfManagerClient& client,
                            std::optional<int32_t> onlyBank = std::nullopt);

// The bank that -pb names, checked as a clear checks its bank: a number
// from 0 to 127 whose bank owns a font; otherwise the error line that
// says why not.
struct ChosenBank {
  std::optional<int32_t> bank;
  std::string error;
};
ChosenBank chosenBank(const OptionParser& parser, SfManagerClient& client);

}  // namespace bankvox
