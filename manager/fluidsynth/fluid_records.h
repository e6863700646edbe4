// How the FluidSynth device turns what a server says about a font into the
// record it keeps: shared by loading and by reconciling with the server.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "manager/soundfont/reader.h"
#include "manager/store/bank_state.h"

namespace sfman::fluid {

// The banks a font with these `inst` banks occupies when it sits in `bank`:
// its own, and those of its melodic presets (the file's banks 1..127 plus
// the offset the server already added).
std::vector<uint16_t> banksFromInst(uint16_t bank, const std::vector<int>& inst);

// The bank offset of a font whose file is not at hand, from its `inst`
// banks (the file's preset banks plus the offset): the only offset that
// puts every preset bank within the format's 0 to 128, if just one does.
// 0 when the lowest bank is 0; nothing when several or none fit.
std::optional<int> offsetFromInst(const std::vector<int>& inst);

// What the device records of a font the server holds as `id`; name and
// sizes come from the file where it can be read here.
FontRecord serverFont(uint16_t bank, const std::string& path, const SoundFontInfo* info,
                      const std::vector<int>& inst, int64_t id);

// A record settled by the server's answer: the font id `id` and, where the
// file was read here, its name and sample size.
FontRecord settledRecord(FontRecord record, int64_t id, const SoundFontInfo* file);

// "1, 9-10, 17": banks as a person reads them.
std::string bankList(const std::vector<uint16_t>& banks);

// What the reader tolerated in a file, "a; b", for a person who wonders
// why the server refused it.
std::string joinNotes(const std::vector<std::string>& notes);

// Milliseconds since 1970 at the steady-clock time `when`: what another
// process can compare.
int64_t wallClockMs(std::chrono::steady_clock::time_point when);

}  // namespace sfman::fluid
