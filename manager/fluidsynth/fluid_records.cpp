// The records the FluidSynth device keeps of a server's fonts.
#include "manager/fluidsynth/fluid_records.h"

#include <algorithm>
#include <chrono>

#include "manager/soundfont/font_name.h"
#include "sfman/result_codes.h"

namespace sfman::fluid {

// Turns a server's answer about a font, and what was read of its file, into the record to keep,
// and formats banks, notes and times. serverFont builds a whole record, taking its banks from
// banksFromInst, while settledRecord completes an existing one and leaves its banks alone. The
// functions share no state.
std::vector<uint16_t> banksFromInst(uint16_t bank, const std::vector<int>& inst) {
  std::vector<uint16_t> banks = {bank};
  for (const int b : inst)
    if (b > bank && b <= kLastBank) banks.push_back(static_cast<uint16_t>(b));
  return banks;
}

std::optional<int> offsetFromInst(const std::vector<int>& inst) {
  if (inst.empty()) return std::nullopt;
  const auto [lowest, highest] = std::minmax_element(inst.begin(), inst.end());
  // Every offset from max(0, highest - 128) to lowest fits.
  const int least = std::max(0, *highest - 128);
  // {1, 129} gives least 1 and lowest 1, so the offset is 1. {3, 10} gives least 0, so 0 to 3 all
  // fit and nothing is returned.
  if (*lowest != least || *lowest > kLastBank) return std::nullopt;
  return *lowest;
}

FontRecord settledRecord(FontRecord record, int64_t id, const SoundFontInfo* file) {
  record.fontId = id;
  record.pendingUntil = 0;
  // Without a file, the name and size already in the record stay.
  if (file) {
    record.name = fontName(file->hasName, file->name, record.path);
    record.sampleBytes = file->sampleBytes;
  }
  return record;
}

FontRecord serverFont(uint16_t bank, const std::string& path, const SoundFontInfo* info,
                      const std::vector<int>& inst, int64_t id) {
  FontRecord record;
  record.bank = bank;
  record.path = path;
  record.name = fontName(info && info->hasName, info ? info->name : "", path);
  record.sampleBytes = info ? info->sampleBytes : 0;
  record.banks = banksFromInst(bank, inst);
  record.fontId = id;
  return record;
}

std::string bankList(const std::vector<uint16_t>& banks) {
  std::vector<uint16_t> sorted = banks;
  std::sort(sorted.begin(), sorted.end());
  std::string text;
  for (size_t i = 0; i < sorted.size();) {
    // j stops at the last bank of the run starting at i. A duplicate ends the run too: {9, 9}
    // gives "9, 9".
    size_t j = i;
    while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += std::to_string(sorted[i]);
    if (j > i) {
      text += '-';  // appended apart: GCC 12 warns falsely (-Wrestrict) on "-" + text
      text += std::to_string(sorted[j]);
    }
    i = j + 1;
  }
  return text;
}

std::string joinNotes(const std::vector<std::string>& notes) {
  std::string text;
  for (const std::string& note : notes) text += (text.empty() ? "" : "; ") + note;
  return text;
}

int64_t wallClockMs(std::chrono::steady_clock::time_point when) {
  // The clocks' epochs differ, so only the distance from now carries over, negative for a past
  // `when`.
  const auto offset = when - std::chrono::steady_clock::now();
  const auto wall = std::chrono::system_clock::now() +
                    std::chrono::duration_cast<std::chrono::system_clock::duration>(offset);
  return std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()).count();
}

}  // namespace sfman::fluid
