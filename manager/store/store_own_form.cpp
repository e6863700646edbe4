// The store as our writer writes it, read at the cost of its bytes; any
// other form is left to the JSON reader.
#include "manager/store/store_own_form.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "manager/store/font_keys.h"
#include "manager/store/hex_text.h"
#include "manager/store/store_format.h"

namespace sfman {

namespace {

// A cursor over the text that knows only the store's own form. Every
// reading function returns false where the text leaves that form.
class OwnForm {
 public:
  explicit OwnForm(std::string_view text) : text_(text) {}

  bool take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool takeWord(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // A key: plain ASCII between quotes, then its colon.
  bool key(std::string_view& name) {
    if (!take('"')) return false;
    const size_t end = text_.find('"', at_);
    if (end == std::string_view::npos) return false;
    name = text_.substr(at_, end - at_);
    for (const char c : name)
      if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
        return false;
    at_ = end + 1;
    return take(':');
  }

  // A string value. Only the escapes of a quote and a backslash are ours to
  // read: our writer escapes nothing else in a text that we keep, since a
  // text with a control byte is no text of ours.
  bool text(std::string& out) {
    if (!take('"')) return false;
    out.clear();
    bool ascii = true;
    for (;;) {
      // A run of plain bytes at a time.
      size_t end = at_;
      while (end < text_.size()) {
        const auto c = static_cast<unsigned char>(text_[end]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        if (c > 0x7F) ascii = false;
        ++end;
      }
      out.append(text_.data() + at_, end - at_);
      at_ = end;
      if (at_ >= text_.size() || static_cast<unsigned char>(text_[at_]) < 0x20) return false;
      if (text_[at_++] == '"') break;
      if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\\')) return false;
      out += text_[at_++];
    }
    return ascii || bankvox::isUtf8(out);
  }

  // A whole number of at most 18 digits, so that it fits any field: no
  // sign and no leading zero. A fraction or an exponent after it leaves the
  // form at the comma or bracket that every caller takes next.
  bool number(uint64_t& value) {
    const size_t start = at_;
    value = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9')
      value = value * 10 + static_cast<uint64_t>(text_[at_++] - '0');
    const size_t digits = at_ - start;
    return digits > 0 && digits <= 18 && !(digits > 1 && text_[start] == '0');
  }

  // Only the white space that may follow the document.
  bool atEnd() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
      ++at_;
    return at_ == text_.size();
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

// A text and its exact twin, as the entry gives them.
struct TextPair {
  bool plain = false, twin = false;
  std::string text, hex;
  bool resolve(std::string& out) const {
    return plain &&
           exactText(text, twin ? std::optional<std::string_view>(hex) : std::nullopt, out);
  }
};

// The key's bit in the set of keys an entry has given.
constexpr unsigned bit(FontKey key) { return 1u << key; }

struct FontFields {
  unsigned seen = 0;
  uint64_t bank = 0, sampleBytes = 0, fontId = 0, until = 0;
  std::vector<uint16_t> banks;
  bool onDemand = false;
  TextPair path, name, reason;
};

bool readBanks(OwnForm& in, std::vector<uint16_t>& banks) {
  if (!in.take('[')) return false;
  do {
    uint64_t bank = 0;
    if (!in.number(bank) || bank > kLastBank) return false;
    banks.push_back(static_cast<uint16_t>(bank));
  } while (in.take(','));
  return in.take(']');
}

// kFontKeyCount for a key that no font entry has.
FontKey fontKey(std::string_view key) {
  for (size_t k = 0; k < kFontKeyCount; ++k)
    if (key == kFontKeys[k]) return static_cast<FontKey>(k);
  return kFontKeyCount;
}

bool readFontField(OwnForm& in, FontKey key, FontFields& f) {
  if (key == kFontKeyCount || (f.seen & bit(key))) return false;
  f.seen |= bit(key);
  switch (key) {
    case kBank:
      return in.number(f.bank) && f.bank <= kLastBank;
    case kBanks:
      return readBanks(in, f.banks);
    case kFontId:
      return in.number(f.fontId);
    case kUntil:
      return in.number(f.until);
    case kSampleBytes:
      return in.number(f.sampleBytes);
    case kOnDemand:
      return in.takeWord("true") ? (f.onDemand = true) : in.takeWord("false");
    case kName:
      return f.name.plain = in.text(f.name.text);
    case kNameHex:
      return f.name.twin = in.text(f.name.hex);
    case kPath:
      return f.path.plain = in.text(f.path.text);
    case kPathHex:
      return f.path.twin = in.text(f.path.hex);
    case kReason:
      return f.reason.plain = in.text(f.reason.text);
    case kReasonHex:
      return f.reason.twin = in.text(f.reason.hex);
    case kFontKeyCount:
      break;
  }
  return false;
}

bool readFont(OwnForm& in, FontRecord& font) {
  FontFields f;
  if (!in.take('{')) return false;
  do {
    std::string_view key;
    if (!in.key(key) || !readFontField(in, fontKey(key), f)) return false;
  } while (in.take(','));
  if (!in.take('}')) return false;
  constexpr unsigned kNeeded =
      bit(kBank) | bit(kBanks) | bit(kName) | bit(kPath) | bit(kSampleBytes);
  // A twin without its text is left to the general reader, which drops it.
  if ((f.seen & kNeeded) != kNeeded || (f.reason.twin && !f.reason.plain)) return false;
  if (!f.path.resolve(font.path) || !f.name.resolve(font.name)) return false;
  if (f.reason.plain && !f.reason.resolve(font.forgottenBecause)) return false;
  if (f.banks.front() != f.bank) return false;
  font.bank = static_cast<uint16_t>(f.bank);
  font.sampleBytes = f.sampleBytes;
  font.banks = std::move(f.banks);
  if (f.seen & bit(kFontId)) font.fontId = static_cast<int64_t>(f.fontId);
  if (f.seen & bit(kUntil)) font.pendingUntil = static_cast<int64_t>(f.until);
  font.onDemand = f.onDemand;
  return true;
}

bool readFontList(OwnForm& in, std::vector<FontRecord>& list) {
  if (!in.take('[')) return false;
  if (in.take(']')) return true;
  do {
    list.emplace_back();
    if (!readFont(in, list.back())) return false;
  } while (in.take(','));
  return in.take(']');
}

struct Lists {
  std::vector<FontRecord> fonts, pending, unloads, forgotten;
};

bool readDocument(OwnForm& in, Lists& lists) {
  unsigned seen = 0;
  if (!in.take('{')) return false;
  do {
    std::string_view key;
    if (!in.key(key)) return false;
    const struct {
      std::string_view key;
      std::vector<FontRecord>* list;
    } kLists[] = {{"fonts", &lists.fonts},
                  {"pending", &lists.pending},
                  {"unloads", &lists.unloads},
                  {"forgotten", &lists.forgotten}};
    unsigned flag = 1;
    std::vector<FontRecord>* list = nullptr;
    for (const auto& entry : kLists) {
      flag <<= 1;
      if (entry.key == key) {
        list = entry.list;
        break;
      }
    }
    if (!list) {
      uint64_t format = 0;
      if (key != "format" || !in.number(format) || format != kStoreFormat) return false;
      flag = 1;
    }
    if (seen & flag) return false;
    seen |= flag;
    if (list && !readFontList(in, *list)) return false;
  } while (in.take(','));
  // The format and the fonts, at least.
  return in.take('}') && in.atEnd() && (seen & 0b11) == 0b11;
}

}  // namespace

bool readOwnForm(std::string_view text, BankState& state) {
  OwnForm in(text);
  Lists lists;
  if (!readDocument(in, lists)) return false;
  BankState decoded;
  for (FontRecord& font : lists.fonts) {
    if (decoded.owner(font.bank) != kNotInUse || decoded.checkLoad(font.bank, font.banks) != 0)
      return false;
    decoded.place(std::move(font));
  }
  for (FontRecord& font : lists.pending) decoded.addPending(std::move(font));
  for (FontRecord& font : lists.unloads) decoded.addUnload(std::move(font));
  for (FontRecord& font : lists.forgotten) decoded.addForgotten(std::move(font));
  state = std::move(decoded);
  return true;
}

}  // namespace sfman
