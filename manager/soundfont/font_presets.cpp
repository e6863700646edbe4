// A font's presets as loaded into a bank, melodic and drum kits apart.
#include "manager/soundfont/font_presets.h"

#include <algorithm>

namespace sfman {

std::vector<bankvox::BankPreset> presetsAt(uint16_t bank,
                                           const std::vector<PresetHeader>& headers) {
  std::vector<bankvox::BankPreset> presets;
  presets.reserve(headers.size());
  for (const PresetHeader& header : headers) {
    bankvox::BankPreset preset;
    // The sum is kept in 32 bits, so 65535 + 1 gives 65536 and not bank 0.
    preset.bank = static_cast<int32_t>(header.bank) + bank;
    preset.program = header.program;
    // Tested on the font's own bank: a preset of bank 0 loaded at 128 stays melodic.
    preset.drumKit = header.bank >= 128;
    preset.name = header.name;
    presets.push_back(std::move(preset));
  }
  // Stability keeps equal presets in file order, so the first one stays unhidden.
  std::stable_sort(presets.begin(), presets.end(), [](const auto& a, const auto& b) {
    return a.bank != b.bank ? a.bank < b.bank : a.program < b.program;
  });
  // Sorting made duplicates neighbours; of three alike, the second and third are both marked.
  for (size_t i = 1; i < presets.size(); ++i)
    if (presets[i].bank == presets[i - 1].bank && presets[i].program == presets[i - 1].program)
      presets[i].hiddenBy = kHiddenInItsFont;
  return presets;
}

}  // namespace sfman
