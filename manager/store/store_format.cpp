// The store's JSON: written in one form, read in any that a JSON reader
// takes, unknown keys kept.
#include "manager/store/store_format.h"

#include <array>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "base/utf8.h"
#include "manager/store/font_keys.h"
#include "manager/store/hex_text.h"
#include "manager/store/store_own_form.h"

namespace sfman {

namespace {

void putText(nlohmann::json& entry, const char* key, const std::string& text) {
  entry[key] = text;
  if (!bankvox::isUtf8(text)) entry[std::string(key) + "Hex"] = toHex(text);
}

// The text under a key, exact from its "...Hex" twin where there is one.
bool getText(const std::optional<nlohmann::json>& plain, const std::optional<nlohmann::json>& hex,
             std::string& text) {
  if (!plain || !plain->is_string() || (hex && !hex->is_string())) return false;
  return exactText(
      plain->get_ref<const std::string&>(),
      hex ? std::optional<std::string_view>(hex->get_ref<const std::string&>()) : std::nullopt,
      text);
}

bool isBank(const nlohmann::json& value) {
  return value.is_number_unsigned() && value.get<uint64_t>() <= kLastBank;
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
  if (font.onDemand) entry["onDemand"] = true;
  if (!font.forgottenBecause.empty()) putText(entry, "reason", font.forgottenBecause);
  mergeUnknownKeys(entry, font.unknownKeys);
  return entry;
}

// A font entry as the reader met it: the last value of each key it knows,
// and the others whole.
struct FontEntry {
  bool isObject = false;
  std::array<std::optional<nlohmann::json>, std::size(kFontKeys)> known;
  nlohmann::json rest;  // an object once a key turns up
};

// One font entry; false with `why` for one that is not ours.
bool decodeFont(const FontEntry& entry, FontRecord& font, std::string& why) {
  const auto& bank = entry.known[kBank];
  const auto& sampleBytes = entry.known[kSampleBytes];
  const auto& banks = entry.known[kBanks];
  if (!entry.isObject || !bank || !isBank(*bank) ||
      !getText(entry.known[kPath], entry.known[kPathHex], font.path) ||
      !getText(entry.known[kName], entry.known[kNameHex], font.name) || !sampleBytes ||
      !sampleBytes->is_number_unsigned() || !banks || !banks->is_array()) {
    why = "a font entry is incomplete, or its exact path or name holds a control byte";
    return false;
  }
  font.bank = bank->get<uint16_t>();
  font.unknownKeys = entry.rest.empty() ? std::string() : entry.rest.dump();
  font.sampleBytes = sampleBytes->get<uint64_t>();
  for (const nlohmann::json& b : *banks) {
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
  for (const auto& [key, field] :
       {std::pair{kFontId, &font.fontId}, std::pair{kUntil, &font.pendingUntil}}) {
    const auto& value = entry.known[key];
    if (!value) continue;
    if (!value->is_number_integer()) {
      why = std::string("a font's ") + kFontKeys[key] + " is not a number";
      return false;
    }
    *field = value->get<int64_t>();
  }
  if (const auto& onDemand = entry.known[kOnDemand]) {
    if (!onDemand->is_boolean()) {
      why = "a font's onDemand is not true or false";
      return false;
    }
    font.onDemand = onDemand->get<bool>();
  }
  if (entry.known[kReason] &&
      !getText(entry.known[kReason], entry.known[kReasonHex], font.forgottenBecause)) {
    why = "a font's reason is not a text";
    return false;
  }
  return true;
}

// How deep a value that the store keeps without knowing it may nest.
constexpr size_t kMaxKeptDepth = 256;

// Builds one JSON value from the reader's events, for what is kept whole.
class ValueBuilder {
 public:
  bool done() const { return started_ && open_.empty(); }
  size_t depth() const { return open_.size(); }
  nlohmann::json take() {
    started_ = false;
    return std::move(value_);
  }

  void scalar(nlohmann::json v) {
    if (!started_) {
      started_ = true;
      value_ = std::move(v);
    } else {
      place(std::move(v));
    }
  }
  void open(nlohmann::json container) {
    nlohmann::json* at = nullptr;
    if (!started_) {
      started_ = true;
      value_ = std::move(container);
      at = &value_;
    } else {
      at = place(std::move(container));
    }
    open_.push_back(at);
  }
  void key(const std::string& name) { key_ = name; }
  void close() { open_.pop_back(); }

 private:
  nlohmann::json* place(nlohmann::json v) {
    nlohmann::json& container = *open_.back();
    if (container.is_array()) {
      container.push_back(std::move(v));
      return &container.back();
    }
    nlohmann::json& slot = container[key_];  // a repeated key: the last one stands
    slot = std::move(v);
    return &slot;
  }

  bool started_ = false;
  nlohmann::json value_;
  std::vector<nlohmann::json*> open_;
  std::string key_;
};

// The store read as a stream of events, with no document tree: a state
// file is read at every open, and its fonts go straight into entries. What
// it decides is what reading the whole tree first would decide: the last
// of a repeated key stands, and the checks run in document order at the end.
class StoreReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return value(nullptr); }
  bool boolean(bool v) override { return value(v); }
  bool number_integer(number_integer_t v) override { return value(v); }
  bool number_unsigned(number_unsigned_t v) override { return value(v); }
  bool number_float(number_float_t v, const string_t&) override { return value(v); }
  bool string(string_t& v) override { return value(std::move(v)); }
  bool binary(binary_t& v) override { return value(nlohmann::json::binary(v)); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  bool start_object(std::size_t) override {
    if (building()) return open(nlohmann::json::object());
    if (depth_ == 0) {
      rootIsObject_ = true;
    } else if (depth_ == 2 && list_) {
      list_->emplace_back();
      entry_ = &list_->back();
      entry_->isObject = true;
    } else {
      return open(nlohmann::json::object());
    }
    ++depth_;
    return true;
  }
  bool key(string_t& name) override {
    if (building()) {
      builder_.key(name);
      return true;
    }
    if (depth_ == 1) {
      rootKey_ = name;
    } else {
      fontKey_ = name;
    }
    return true;
  }
  bool end_object() override {
    if (building()) return close();
    --depth_;
    if (depth_ == 2) entry_ = nullptr;
    return true;
  }
  bool start_array(std::size_t) override {
    if (building()) return open(nlohmann::json::array());
    if (depth_ == 1 && isList(rootKey_)) {
      list_ = &lists_[rootKey_];
      list_->clear();  // a repeated key: the last one stands
      listIsArray_[rootKey_] = true;
      ++depth_;
      return true;
    }
    if (depth_ == 0) return false;  // not an object: no store
    return open(nlohmann::json::array());
  }
  bool end_array() override {
    if (building()) return close();
    --depth_;
    list_ = nullptr;
    return true;
  }

  bool tooDeep() const { return tooDeep_; }

  bool decode(BankState& state, std::string& why) {
    if (!rootIsObject_) {
      why = "not a JSON object";
      return false;
    }
    if (!format_ || !format_->is_number_integer()) {
      why = "no format version";
      return false;
    }
    if (format_->get<int64_t>() != kStoreFormat) {
      why = "format " + std::to_string(format_->get<int64_t>()) + " is not ours (" +
            std::to_string(kStoreFormat) + ")";
      return false;
    }
    if (!listIsArray_["fonts"]) {
      why = "no font list";
      return false;
    }
    BankState decoded;
    for (const FontEntry& entry : lists_["fonts"]) {
      FontRecord font;
      if (!decodeFont(entry, font, why)) return false;
      if (decoded.owner(font.bank) != kNotInUse || decoded.checkLoad(font.bank, font.banks) != 0) {
        why = "two fonts claim one bank";
        return false;
      }
      decoded.place(std::move(font));
    }
    for (const char* key : {"pending", "unloads", "forgotten"}) {
      if (!lists_.count(key)) continue;
      if (!listIsArray_[key]) {
        why = std::string("the ") + key + " list is not a list";
        return false;
      }
      for (const FontEntry& entry : lists_[key]) {
        FontRecord font;
        if (!decodeFont(entry, font, why)) return false;
        if (std::string(key) == "pending")
          decoded.addPending(std::move(font));
        else if (std::string(key) == "unloads")
          decoded.addUnload(std::move(font));
        else
          decoded.addForgotten(std::move(font));
      }
    }
    if (rest_.is_object()) {
      if (const auto free = rest_.find("deviceFree"); free != rest_.end()) {
        if (!free->is_number_integer() || free->get<int64_t>() < -1) {
          why = "the device's free memory is not a number of bytes";
          return false;
        }
        decoded.setDeviceFree(free->get<int64_t>());
        rest_.erase(free);
      }
    }
    decoded.setUnknownKeys(rest_.empty() ? std::string() : rest_.dump());
    state = std::move(decoded);
    return true;
  }

 private:
  static bool isList(const std::string& key) {
    return key == "fonts" || key == "pending" || key == "unloads" || key == "forgotten";
  }
  bool building() const { return building_; }

  bool open(nlohmann::json container) {
    if (!building_) {
      if (depth_ == 0) return false;  // not an object: no store
      building_ = true;
    }
    // What is kept is written back by a writer that recurses: a value
    // nested past what any store of ours holds is no store of ours.
    if (builder_.depth() >= kMaxKeptDepth) {
      tooDeep_ = true;
      return false;
    }
    builder_.open(std::move(container));
    return true;
  }
  bool close() {
    builder_.close();
    if (builder_.done()) finish(builder_.take());
    return true;
  }
  bool value(nlohmann::json v) {
    if (building_) {
      builder_.scalar(std::move(v));
      return true;
    }
    if (depth_ == 0) return false;  // not an object: no store
    finish(std::move(v));
    return true;
  }
  // A whole value at the place the reader stands.
  void finish(nlohmann::json v) {
    building_ = false;
    if (depth_ == 1) {
      if (rootKey_ == "format") {
        format_ = std::move(v);
      } else if (isList(rootKey_)) {
        lists_[rootKey_].clear();
        listIsArray_[rootKey_] = false;
      } else {
        rest_[rootKey_] = std::move(v);
      }
    } else if (depth_ == 2 && list_) {
      list_->emplace_back();  // not an object: an incomplete entry
    } else if (entry_) {
      for (size_t i = 0; i < std::size(kFontKeys); ++i) {
        if (fontKey_ == kFontKeys[i]) {
          entry_->known[i] = std::move(v);
          return;
        }
      }
      entry_->rest[fontKey_] = std::move(v);
    }
  }

  int depth_ = 0;  // of the objects and lists that the reader itself follows
  bool tooDeep_ = false;
  bool rootIsObject_ = false;
  std::string rootKey_, fontKey_;
  std::optional<nlohmann::json> format_;
  std::map<std::string, std::vector<FontEntry>> lists_;
  std::map<std::string, bool> listIsArray_;
  std::vector<FontEntry>* list_ = nullptr;
  FontEntry* entry_ = nullptr;
  nlohmann::json rest_;  // an object once a key turns up
  bool building_ = false;
  ValueBuilder builder_;
};

}  // namespace

std::string encodeState(const BankState& state) {
  nlohmann::json fonts = nlohmann::json::array();
  for (const FontRecord& font : state.fonts()) fonts.push_back(encodeFont(font));
  nlohmann::json document = {{"format", kStoreFormat}, {"fonts", fonts}};
  for (const auto& [key, list] :
       {std::pair{"pending", &state.pending()}, std::pair{"unloads", &state.unloads()},
        std::pair{"forgotten", &state.forgotten()}}) {
    if (list->empty()) continue;
    nlohmann::json entries = nlohmann::json::array();
    for (const FontRecord& font : *list) entries.push_back(encodeFont(font));
    document[key] = std::move(entries);
  }
  if (state.deviceFree() >= 0) document["deviceFree"] = state.deviceFree();
  mergeUnknownKeys(document, state.unknownKeys());
  // The exact bytes are in the "...Hex" keys; the plain keys are replaced.
  return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

bool decodeState(const std::string& text, BankState& state, std::string& why) {
  // Nearly every store is as our writer left it.
  if (readOwnForm(text, state)) return true;
  return decodeStateAsJson(text, state, why);
}

bool decodeStateAsJson(const std::string& text, BankState& state, std::string& why) {
  // The parser would stop at a NUL byte and take what comes before it.
  if (text.find('\0') != std::string::npos) {
    why = "a NUL byte in the file";
    return false;
  }
  StoreReader reader;
  if (!nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, true)) {
    why = reader.tooDeep()
              ? "a value nested more than " + std::to_string(kMaxKeptDepth) + " levels deep"
              : "not a JSON object";
    return false;
  }
  return reader.decode(state, why);
}

}  // namespace sfman
