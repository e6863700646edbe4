// What a bank plays: each preset of the font in it, as a MIDI player on
// the device selects it. The manager interface has no such call, so our
// manager library offers one export of its own beside it; a library
// without it lists no presets, and bankvox reads the bank's file instead.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sfman/sfman_api.h"

namespace bankvox {

struct BankPreset {
  // The bank a MIDI player selects: the font's own bank plus the bank the
  // font was loaded into; a drum kit's is 128 plus that bank.
  int32_t bank = 0;
  int32_t program = 0;
  bool drumKit = false;  // the font's own bank is 128 or above
  // Empty when a program change reaches this preset; otherwise who is
  // reached instead ("bank 3", or a font the device holds for another).
  std::string hiddenBy;
  std::string name;  // its bytes as the font gives them

  bool operator==(const BankPreset&) const = default;
};

struct PresetList {
  // The bank's samples are loaded when a preset is first selected, not
  // with the font.
  bool samplesOnDemand = false;
  std::vector<BankPreset> presets;
};

// The export: `bankvoxBankPresets(device, bank, request)` writes the bank's
// presets into the caller's buffer as lines of tab-separated fields
// (base/tab_fields.h): first "samples" and "on-demand" or "whole", then a
// line a preset: bank, program, "drum" or "melodic", hidden by, name.
// A buffer too small gets nothing, its size set to what the text needs, and
// the result Resource Insufficient; a device that lists no presets answers
// Support Invalid.
inline constexpr const char* kBankPresetsSymbol = "bankvoxBankPresets";
extern "C" {
typedef int32_t(SFMAN_CALL* BankPresetsFunction)(uint16_t device, uint16_t bank,
                                                 TextRequest* request);
}

// Asks `function` for the presets of `bank` of `device`: a buffer of 64 KB
// first, then one of the size asked for (16 MB at most). The manager's code
// on a failure, Undefined Error for a text that is not the export's.
int32_t queryBankPresets(BankPresetsFunction function, uint16_t device, uint16_t bank,
                         PresetList& presets);

std::string encodePresets(const PresetList& list);
// False for a text that is not such lines.
bool decodePresets(std::string_view text, PresetList& list);

}  // namespace bankvox
