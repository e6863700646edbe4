// A device's banks: which font owns each, and what may be loaded where.
#include "manager/store/bank_state.h"

#include <algorithm>

#include "sfman/result_codes.h"

namespace sfman {

// Each query reads owners_, a table that repeats, bank by bank, what the banks lists in fonts_
// say, so a change to one must reach the other. place and clear patch the table for the font they
// touch, while removeIf rebuilds it. fonts_ stays sorted by bank, which the binary searches rely
// on. place checks nothing itself: a load first passes the list from occupiedBanks to checkLoad.
BankState::BankState() { owners_.fill(kNotInUse); }

void BankState::reindex() {
  owners_.fill(kNotInUse);
  for (const FontRecord& font : fonts_)
    for (const uint16_t b : font.banks)
      if (b <= kLastBank) owners_[b] = font.bank;
}

// Gives the first font at or above the bank, possibly the end, so a caller must compare banks
// before taking it as a match. On a miss it is the place to insert.
std::vector<FontRecord>::iterator BankState::find(uint16_t bank) {
  return std::lower_bound(fonts_.begin(), fonts_.end(), bank,
                          [](const FontRecord& f, uint16_t b) { return f.bank < b; });
}

// With a font in bank 1 that holds 1, 9 and 10, asking for 9 returns that font. The pointer goes
// into fonts_, so it lasts only until the fonts next change.
const FontRecord* BankState::occupant(uint16_t bank) const {
  const uint16_t holder = owner(bank);
  if (holder == kNotInUse) return nullptr;
  const auto found = std::lower_bound(fonts_.begin(), fonts_.end(), holder,
                                      [](const FontRecord& f, uint16_t b) { return f.bank < b; });
  return found != fonts_.end() && found->bank == holder ? &*found : nullptr;
}

uint16_t BankState::owner(uint16_t bank) const {
  // A bank past 127 reads as free, so checkLoad does not refuse it.
  return bank <= kLastBank ? owners_[bank] : kNotInUse;
}

uint64_t BankState::sampleBytes() const {
  uint64_t total = 0;
  for (const FontRecord& font : fonts_)
    total = font.sampleBytes > UINT64_MAX - total ? UINT64_MAX : total + font.sampleBytes;
  return total;
}

int32_t BankState::checkLoad(uint16_t bank, const std::vector<uint16_t>& banks) const {
  const uint16_t current = owner(bank);
  // A bank that owns itself passes, because the load then replaces that font.
  if (current != kNotInUse && current != bank) return bankvox::sf::kAccessNotPermitted;
  for (const uint16_t b : banks) {
    const uint16_t holder = owner(b);
    if (holder != kNotInUse && holder != bank) return bankvox::sf::kAccessNotPermitted;
  }
  return 0;
}

std::string BankState::loadConflict(uint16_t bank, const std::vector<uint16_t>& banks) const {
  auto heldBy = [&](uint16_t holder) {
    const FontRecord* font = occupant(holder);
    return "is held by the font in bank " + std::to_string(holder) + " (" +
           (font ? font->name : std::string()) + ")";
  };
  // Tests in the same order as checkLoad, so the text names the bank that caused the refusal.
  const uint16_t current = owner(bank);
  if (current != kNotInUse && current != bank)
    return "bank " + std::to_string(bank) + " " + heldBy(current);
  for (const uint16_t b : banks) {
    const uint16_t holder = owner(b);
    if (holder != kNotInUse && holder != bank)
      return "bank " + std::to_string(b) + ", which the font would occupy, " + heldBy(holder);
  }
  return "";
}

void BankState::place(FontRecord record) {
  auto at = find(record.bank);
  if (at != fonts_.end() && at->bank == record.bank) {
    // Frees the old banks first: when {1, 9, 10} gives way to {1, 2}, 9 and 10 would otherwise
    // stay owned by 1.
    for (const uint16_t b : at->banks)
      if (b <= kLastBank) owners_[b] = kNotInUse;
    *at = std::move(record);
  } else {
    at = fonts_.insert(at, std::move(record));
  }
  for (const uint16_t b : at->banks)
    if (b <= kLastBank) owners_[b] = at->bank;
}

int32_t BankState::clear(uint16_t bank, FontRecord* removed) {
  const uint16_t current = owner(bank);
  if (current == kNotInUse) return 0;
  if (current != bank) return bankvox::sf::kAccessNotPermitted;
  // An entry equal to its own index comes from a font in that bank, so the search cannot miss.
  const auto found = find(bank);
  for (const uint16_t b : found->banks)
    if (b <= kLastBank) owners_[b] = kNotInUse;
  // Comes after the loop above, since the move takes the banks list with it.
  if (removed) *removed = std::move(*found);
  fonts_.erase(found);
  return 0;
}

void BankState::removeIf(const std::function<bool(const FontRecord&)>& drop) {
  fonts_.erase(std::remove_if(fonts_.begin(), fonts_.end(), drop), fonts_.end());
  // The predicate may drop several fonts at once, and their entries would still name them.
  reindex();
}

void BankState::removePendingIf(const std::function<bool(const FontRecord&)>& drop) {
  pending_.erase(std::remove_if(pending_.begin(), pending_.end(), drop), pending_.end());
}

void BankState::addForgotten(FontRecord record) {
  constexpr size_t kKept = 128;
  // Records are appended, so the front one is the oldest.
  if (forgotten_.size() >= kKept) forgotten_.erase(forgotten_.begin());
  forgotten_.push_back(std::move(record));
}

void BankState::removeUnloadIf(const std::function<bool(const FontRecord&)>& drop) {
  unloads_.erase(std::remove_if(unloads_.begin(), unloads_.end(), drop), unloads_.end());
}

std::optional<uint16_t> BankState::lowestFit(const std::vector<uint16_t>& presetBanks) const {
  for (unsigned bank = 1; bank <= kLastBank; ++bank) {
    const std::vector<uint16_t> banks = occupiedBanks(static_cast<uint16_t>(bank), presetBanks);
    // Even a bank held by the font about to be replaced counts as taken here.
    if (std::all_of(banks.begin(), banks.end(), [&](uint16_t b) { return owner(b) == kNotInUse; }))
      return static_cast<uint16_t>(bank);
  }
  return std::nullopt;
}

std::string BankState::fitNote(const std::vector<uint16_t>& presetBanks, uint64_t sampleBytes,
                               uint64_t freeBytes) const {
  // Tested before the search, as no choice of bank lowers what the samples need.
  if (sampleBytes > freeBytes)
    return "; it fits at no user bank now: its samples need " + std::to_string(sampleBytes) +
           " bytes of sample memory, and " + std::to_string(freeBytes) + " are free";
  const std::optional<uint16_t> fit = lowestFit(presetBanks);
  return fit ? "; it fits at bank " + std::to_string(*fit) + ", the lowest user bank where it does"
             : "; it fits at no user bank now";
}

std::vector<uint16_t> occupiedBanks(uint16_t bank, const std::vector<uint16_t>& presetBanks) {
  std::vector<uint16_t> banks = {bank};
  for (const uint16_t b : presetBanks) {
    if (b == 0 || b > kLastBank) continue;  // bank 0 is the font's own, 128 percussion
    const unsigned target = static_cast<unsigned>(bank) + b;
    // Presets {0, 8, 7} at bank 120 give {120, 127}: 128 is past the end and is left out.
    if (target <= kLastBank && std::find(banks.begin(), banks.end(), target) == banks.end())
      banks.push_back(static_cast<uint16_t>(target));
  }
  return banks;
}

}  // namespace sfman
