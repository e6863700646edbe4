// A font's presets as a MIDI player reaches them once the font is loaded
// into a bank: the same on every device that adds the bank to the font's
// own banks.
#pragma once

#include <cstdint>
#include <vector>

#include "manager/soundfont/reader.h"
#include "sfman/bank_presets.h"

namespace sfman {

// Each preset at its own bank plus `bank`, in the order a synth searches
// them (by bank, then program, the file's order kept); of two with one
// bank and program the later one is marked as hidden by the first.
std::vector<bankvox::BankPreset> presetsAt(uint16_t bank, const std::vector<PresetHeader>& headers);

// What hides a preset that the same font defines twice.
inline constexpr const char* kHiddenInItsFont = "an earlier preset of its own font";

}  // namespace sfman
