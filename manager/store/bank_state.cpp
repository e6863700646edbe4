#include "manager/store/bank_state.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "sfman/result_codes.h"

namespace sfman {

BankState::BankState() { owners_.fill(kNotInUse); }

void BankState::reindex() {
  owners_.fill(kNotInUse);
  for (const FontRecord& font : fonts_)
    for (const uint16_t b : font.banks)
      if (b <= kLastBank) owners_[b] = font.bank;
}

std::vector<FontRecord>::iterator BankState::find(uint16_t bank) {
  return std::lower_bound(fonts_.begin(), fonts_.end(), bank,
                          [](const FontRecord& f, uint16_t b) { return f.bank < b; });
}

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
  for (const FontRecord& font : fonts_)
    total = font.sampleBytes > UINT64_MAX - total ? UINT64_MAX : total + font.sampleBytes;
  return total;
}

int32_t BankState::checkLoad(uint16_t bank, const std::vector<uint16_t>& banks) const {
  const uint16_t current = owner(bank);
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
  const auto found = find(bank);
  for (const uint16_t b : found->banks)
    if (b <= kLastBank) owners_[b] = kNotInUse;
  if (removed) *removed = std::move(*found);
  fonts_.erase(found);
  return 0;
}

void BankState::removeIf(const std::function<bool(const FontRecord&)>& drop) {
  fonts_.erase(std::remove_if(fonts_.begin(), fonts_.end(), drop), fonts_.end());
  reindex();
}

void BankState::removePendingIf(const std::function<bool(const FontRecord&)>& drop) {
  pending_.erase(std::remove_if(pending_.begin(), pending_.end(), drop), pending_.end());
}

void BankState::removeUnloadIf(const std::function<bool(const FontRecord&)>& drop) {
  unloads_.erase(std::remove_if(unloads_.begin(), unloads_.end(), drop), unloads_.end());
}

std::optional<uint16_t> BankState::lowestFit(const std::vector<uint16_t>& presetBanks) const {
  for (unsigned bank = 1; bank <= kLastBank; ++bank) {
    const std::vector<uint16_t> banks = occupiedBanks(static_cast<uint16_t>(bank), presetBanks);
    if (std::all_of(banks.begin(), banks.end(), [&](uint16_t b) { return owner(b) == kNotInUse; }))
      return static_cast<uint16_t>(bank);
  }
  return std::nullopt;
}

std::string BankState::fitNote(const std::vector<uint16_t>& presetBanks) const {
  const std::optional<uint16_t> fit = lowestFit(presetBanks);
  return fit ? "; it fits at bank " + std::to_string(*fit) + ", the lowest user bank where it does"
             : "; it fits at no user bank now";
}

bool holdsControlByte(const std::string& text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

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

namespace {

bool isUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    uint32_t point = 0;
    if (c < 0x80) { ++i; continue; }
    if (c >= 0xC2 && c <= 0xDF) { length = 2; point = c & 0x1Fu; }
    else if (c >= 0xE0 && c <= 0xEF) { length = 3; point = c & 0x0Fu; }
    else if (c >= 0xF0 && c <= 0xF4) { length = 4; point = c & 0x07u; }
    else return false;
    if (text.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0u) != 0x80u) return false;
      point = point << 6 | (next & 0x3Fu);
    }
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    if ((length == 3 && point < 0x800) || (length == 4 && point < 0x10000) ||
        (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF)
      return false;
    i += length;
  }
  return true;
}

std::string toHex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    hex += kDigits[static_cast<unsigned char>(c) >> 4];
    hex += kDigits[static_cast<unsigned char>(c) & 0xF];
  }
  return hex;
}

bool fromHex(const std::string& hex, std::string& bytes) {
  if (hex.size() % 2 != 0) return false;
  auto digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  bytes.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]), low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes += static_cast<char>(high << 4 | low);
  }
  return true;
}

void putText(nlohmann::json& entry, const char* key, const std::string& text) {
  entry[key] = text;
  if (!isUtf8(text)) entry[std::string(key) + "Hex"] = toHex(text);
}

// The text under `key`, exact from its "...Hex" twin where there is one.
// A text or twin that holds a NUL or a control byte is no text of ours: our
// loads refuse such paths, and names never keep one.
bool getText(const nlohmann::json& entry, const char* key, std::string& text) {
  const auto plain = entry.find(key);
  if (plain == entry.end() || !plain->is_string()) return false;
  const auto hex = entry.find(std::string(key) + "Hex");
  if (hex == entry.end()) {
    text = plain->get<std::string>();
    return !holdsControlByte(text);  // a NUL would cut the path short
  }
  return hex->is_string() && fromHex(hex->get<std::string>(), text) && !holdsControlByte(text);
}

bool isBank(const nlohmann::json& value) {
  return value.is_number_unsigned() && value.get<uint64_t>() <= kLastBank;
}

const char* const kFontKeys[] = {"bank",        "path",  "pathHex", "name",  "nameHex",
                                 "sampleBytes", "banks", "fontId",  "until"};
const char* const kDocumentKeys[] = {"format", "fonts", "pending", "unloads"};

template <size_t N>
std::string unknownKeysOf(const nlohmann::json& object, const char* const (&known)[N]) {
  nlohmann::json rest = nlohmann::json::object();
  for (const auto& [key, value] : object.items()) {
    bool isKnown = false;
    for (const char* k : known) isKnown = isKnown || key == k;
    if (!isKnown) rest[key] = value;
  }
  return rest.empty() ? std::string() : rest.dump();
}

void mergeUnknownKeys(nlohmann::json& object, const std::string& keys) {
  if (keys.empty()) return;
  const nlohmann::json rest = nlohmann::json::parse(keys, nullptr, false);
  if (!rest.is_object()) return;
  for (const auto& [key, value] : rest.items())
    if (!object.contains(key)) object[key] = value;
}

nlohmann::json encodeFont(const FontRecord& font) {
  nlohmann::json entry = {{"bank", font.bank}};
  putText(entry, "path", font.path);
  putText(entry, "name", font.name);
  entry["sampleBytes"] = font.sampleBytes;
  entry["banks"] = font.banks;
  if (font.fontId >= 0) entry["fontId"] = font.fontId;
  if (font.pendingUntil != 0) entry["until"] = font.pendingUntil;
  mergeUnknownKeys(entry, font.unknownKeys);
  return entry;
}

// One font entry; false with `why` for one that is not ours.
bool decodeFont(const nlohmann::json& entry, FontRecord& font, std::string& why) {
  if (!entry.is_object() || !entry.contains("bank") || !isBank(entry["bank"]) ||
      !getText(entry, "path", font.path) || !getText(entry, "name", font.name) ||
      !entry.contains("sampleBytes") || !entry["sampleBytes"].is_number_unsigned() ||
      !entry.contains("banks") || !entry["banks"].is_array()) {
    why = "a font entry is incomplete, or its exact path or name holds a control byte";
    return false;
  }
  font.bank = entry["bank"].get<uint16_t>();
  font.unknownKeys = unknownKeysOf(entry, kFontKeys);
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
  for (const char* key : {"fontId", "until"}) {
    if (!entry.contains(key)) continue;
    if (!entry[key].is_number_integer()) {
      why = std::string("a font's ") + key + " is not a number";
      return false;
    }
    (std::string(key) == "fontId" ? font.fontId : font.pendingUntil) = entry[key].get<int64_t>();
  }
  return true;
}

}  // namespace

std::string encodeState(const BankState& state) {
  nlohmann::json fonts = nlohmann::json::array();
  for (const FontRecord& font : state.fonts()) fonts.push_back(encodeFont(font));
  nlohmann::json document = {{"format", kStoreFormat}, {"fonts", fonts}};
  for (const auto& [key, list] : {std::pair{"pending", &state.pending()}, std::pair{"unloads", &state.unloads()}}) {
    if (list->empty()) continue;
    nlohmann::json entries = nlohmann::json::array();
    for (const FontRecord& font : *list) entries.push_back(encodeFont(font));
    document[key] = std::move(entries);
  }
  mergeUnknownKeys(document, state.unknownKeys());
  // The exact bytes are in the "...Hex" keys; the plain keys are replaced.
  return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

bool decodeState(const std::string& text, BankState& state, std::string& why) {
  // The parser would stop at a NUL byte and take what comes before it.
  if (text.find('\0') != std::string::npos) {
    why = "a NUL byte in the file";
    return false;
  }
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
    FontRecord font;
    if (!decodeFont(entry, font, why)) return false;
    if (decoded.owner(font.bank) != kNotInUse || decoded.checkLoad(font.bank, font.banks) != 0) {
      why = "two fonts claim one bank";
      return false;
    }
    decoded.place(std::move(font));
  }
  for (const char* key : {"pending", "unloads"}) {
    const auto list = document.find(key);
    if (list == document.end()) continue;
    if (!list->is_array()) {
      why = std::string("the ") + key + " list is not a list";
      return false;
    }
    for (const nlohmann::json& entry : *list) {
      FontRecord font;
      if (!decodeFont(entry, font, why)) return false;
      if (std::string(key) == "pending")
        decoded.addPending(std::move(font));
      else
        decoded.addUnload(std::move(font));
    }
  }
  decoded.setUnknownKeys(unknownKeysOf(document, kDocumentKeys));
  state = std::move(decoded);
  return true;
}

}  // namespace sfman
