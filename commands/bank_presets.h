// The banks of the open device with what each one plays, for the preset
// listing and the listing for scripts: asked of the manager library where
// it lists presets, read from the bank's file where it does not.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// Every bank that owns a font, or only `onlyBank`; presets when asked.
BankListing listDeviceBanks(SfManagerClient& client, bool withPresets,
                            std::optional<int32_t> onlyBank = std::nullopt);

}  // namespace bankvox
