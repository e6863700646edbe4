/*
 * Keeps the fonts sorted by their own bank in fonts_, beside owners_, a table that gives for a
 * bank the own bank of the font holding it. Lookups read owners_ first and then search fonts_, so
 * the two must change together: place and clear patch the table, removeIf rebuilds it. Callers run
 * checkLoad before place, which does not look for collisions itself. encodeState writes the fonts
 * as JSON, and decodeState rebuilds a state through the same checkLoad and place, so a stored text
 * cannot bring in two fonts on one bank.
 */
#include "manager/bank_state.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace sfman {

BankState::BankState() { owners_.fill(kNotInUse); }

void BankState::reindex() {
  // Emptied first, or banks of fonts no longer in fonts_ would stay taken.
  owners_.fill(kNotInUse);
  for (const FontRecord& font : fonts_)
    for (const uint16_t b : font.banks)
      if (b <= kLastBank) owners_[b] = font.bank;
}

// Gives the place where the bank's font is or would be inserted, so callers compare the record's
// bank before they take it as a match.
std::vector<FontRecord>::iterator BankState::find(uint16_t bank) {
  return std::lower_bound(fonts_.begin(), fonts_.end(), bank,
                          [](const FontRecord& f, uint16_t b) { return f.bank < b; });
}

// Goes by way of the holder: with a font at bank 1 that also takes 9, occupant(9) searches for 1.
// The pointer is into fonts_ and ends with the next place, clear or removeIf.
const FontRecord* BankState::occupant(uint16_t bank) const {
  const uint16_t holder = owner(bank);
  if (holder == kNotInUse) return nullptr;
  const auto found = std::lower_bound(fonts_.begin(), fonts_.end(), holder,
                                      [](const FontRecord& f, uint16_t b) { return f.bank < b; });
  return found != fonts_.end() && found->bank == holder ? &*found : nullptr;
}

uint16_t BankState::owner(uint16_t bank) const {
  return bank <= kLastBank ? owners_[bank] : kNotInUse;
}

uint64_t BankState::sampleBytes() const {
  uint64_t total = 0;
  for (const FontRecord& font : fonts_) total += font.sampleBytes;
  return total;
}

// The font already at `bank` does not count as a collision, since place replaces it. With bank 1's
// font holding 1, 9 and 10, a load at 5 that needs 5 and 10 gets 111, while a load at 1 passes.
int32_t BankState::checkLoad(uint16_t bank, const std::vector<uint16_t>& banks) const {
  const uint16_t current = owner(bank);
  if (current != kNotInUse && current != bank) return 111;
  for (const uint16_t b : banks) {
    const uint16_t holder = owner(b);
    if (holder != kNotInUse && holder != bank) return 111;
  }
  return 0;
}

void BankState::place(FontRecord record) {
  auto at = find(record.bank);
  if (at != fonts_.end() && at->bank == record.bank) {
    // The old font's banks are freed before its record is overwritten: going from 1, 9, 10 to 1, 2
    // must release 9 and 10.
    for (const uint16_t b : at->banks)
      if (b <= kLastBank) owners_[b] = kNotInUse;
    *at = std::move(record);
  } else {
    // The insert may reallocate, so `at` is taken anew; `record` is moved from, and the loop below
    // reads the stored copy.
    at = fonts_.insert(at, std::move(record));
  }
  for (const uint16_t b : at->banks)
    if (b <= kLastBank) owners_[b] = at->bank;
}

int32_t BankState::clear(uint16_t bank, FontRecord* removed) {
  const uint16_t current = owner(bank);
  if (current == kNotInUse) return 0;
  // A bank taken by a font loaded elsewhere cannot be cleared by itself; only the font's own bank
  // clears it.
  if (current != bank) return 111;
  const auto found = find(bank);
  // Done before the move below, which takes the list of banks away.
  for (const uint16_t b : found->banks)
    if (b <= kLastBank) owners_[b] = kNotInUse;
  if (removed) *removed = std::move(*found);
  fonts_.erase(found);
  return 0;
}

void BankState::removeIf(const std::function<bool(const FontRecord&)>& drop) {
  // remove_if keeps the order of what stays, so fonts_ remains sorted for the binary searches.
  fonts_.erase(std::remove_if(fonts_.begin(), fonts_.end(), drop), fonts_.end());
  reindex();
}

// The own bank comes first, as decodeState demands of a stored font. At bank 120, preset bank 7
// lands at 127 and is kept, while 8 would land at 128 and is dropped.
std::vector<uint16_t> occupiedBanks(uint16_t bank, const std::vector<uint16_t>& presetBanks) {
  std::vector<uint16_t> banks = {bank};
  for (const uint16_t b : presetBanks) {
    if (b == 0 || b > kLastBank) continue;  // bank 0 is the font's own, 128 percussion
    const unsigned target = static_cast<unsigned>(bank) + b;
    if (target <= kLastBank &&
        std::find(banks.begin(), banks.end(), target) == banks.end())
      banks.push_back(static_cast<uint16_t>(target));
  }
  return banks;
}

std::string encodeState(const BankState& state) {
  nlohmann::json fonts = nlohmann::json::array();
  for (const FontRecord& font : state.fonts()) {
    nlohmann::json entry = {{"bank", font.bank},
                            {"path", font.path},
                            {"name", font.name},
                            {"sampleBytes", font.sampleBytes},
                            {"banks", font.banks}};
    // A negative id means none and is left out; decodeState takes the key as optional.
    if (font.fontId >= 0) entry["fontId"] = font.fontId;
    fonts.push_back(std::move(entry));
  }
  const nlohmann::json document = {{"format", kStoreFormat}, {"fonts", fonts}};
  // Replacement keeps bytes that are not UTF-8 (paths are bytes) readable.
  return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

namespace {

// The range is tested in 64 bits before anyone narrows the value: 65537 would otherwise become
// bank 1. Negative numbers and fractions fail the type test.
bool isBank(const nlohmann::json& value) {
  return value.is_number_unsigned() && value.get<uint64_t>() <= kLastBank;
}

}  // namespace

// `state` is assigned only after the last entry has passed; a refusal leaves it as it was and puts
// the reason in `why`.
bool decodeState(const std::string& text, BankState& state, std::string& why) {
  // With exceptions off, broken text gives a discarded value instead of a throw.
  const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) {
    why = "not a JSON object";
    return false;
  }
  const auto format = document.find("format");
  if (format == document.end() || !format->is_number_integer()) {
    why = "no format version";
    return false;
  }
  if (format->get<int64_t>() != kStoreFormat) {
    why = "format " + std::to_string(format->get<int64_t>()) + " is not ours (" +
          std::to_string(kStoreFormat) + ")";
    return false;
  }
  const auto fonts = document.find("fonts");
  if (fonts == document.end() || !fonts->is_array()) {
    why = "no font list";
    return false;
  }
  BankState decoded;
  for (const nlohmann::json& entry : *fonts) {
    // Presence and type are tested before the reads below, because get throws on a wrong type.
    if (!entry.is_object() || !entry.contains("bank") || !isBank(entry["bank"]) ||
        !entry.contains("path") || !entry["path"].is_string() || !entry.contains("name") ||
        !entry["name"].is_string() || !entry.contains("sampleBytes") ||
        !entry["sampleBytes"].is_number_unsigned() || !entry.contains("banks") ||
        !entry["banks"].is_array()) {
      why = "a font entry is incomplete";
      return false;
    }
    FontRecord font;
    font.bank = entry["bank"].get<uint16_t>();
    font.path = entry["path"].get<std::string>();
    font.name = entry["name"].get<std::string>();
    font.sampleBytes = entry["sampleBytes"].get<uint64_t>();
    for (const nlohmann::json& b : entry["banks"]) {
      if (!isBank(b)) {
        why = "a font occupies a bank out of range";
        return false;
      }
      font.banks.push_back(b.get<uint16_t>());
    }
    if (font.banks.empty() || font.banks.front() != font.bank) {
      why = "a font does not occupy its own bank first";
      return false;
    }
    if (entry.contains("fontId")) {
      if (!entry["fontId"].is_number_integer()) {
        why = "a font id is not a number";
        return false;
      }
      font.fontId = entry["fontId"].get<int64_t>();
    }
    // checkLoad alone would take a second font with the same own bank for a replacement, so the
    // owner is tested too.
    if (decoded.owner(font.bank) != kNotInUse || decoded.checkLoad(font.bank, font.banks) != 0) {
      why = "two fonts claim one bank";
      return false;
    }
    decoded.place(std::move(font));
  }
  state = std::move(decoded);
  return true;
}

}  // namespace sfman
