// The devices file into tables: a small reader for plain files, toml++
// for the rest, both giving the same tables.
#include "manager/device_tables.h"

// Only parsing is needed: no printing, which drags in the stream machinery.
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>

#include <algorithm>

namespace sfman {

const SettingEntry* DeviceTable::find(std::string_view key) const {
  for (const SettingEntry& entry : settings)
    if (entry.key == key) return &entry;
  return nullptr;
}

namespace {

bool isBareKeyCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// One line of the plain form, read from its start; every function returns
// false where the line leaves that form.
class PlainLine {
 public:
  explicit PlainLine(std::string_view line) : line_(line) {}

  void skipBlanks() {
    while (at_ < line_.size() && (line_[at_] == ' ' || line_[at_] == '\t')) ++at_;
  }
  bool take(std::string_view word) {
    if (line_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  // Blanks, then a comment or nothing: the end of the line.
  bool end() {
    skipBlanks();
    if (at_ == line_.size()) return true;
    if (line_[at_] != '#') return false;
    for (size_t i = at_ + 1; i < line_.size(); ++i) {
      const auto c = static_cast<unsigned char>(line_[i]);
      if ((c < 0x20 && c != '\t') || c >= 0x7F) return false;
    }
    return true;
  }
  bool bareKey(std::string& key) {
    const size_t start = at_;
    while (at_ < line_.size() && isBareKeyCharacter(line_[at_])) ++at_;
    key = line_.substr(start, at_ - start);
    return !key.empty();
  }
  bool value(SettingValue& value) {
    if (at_ < line_.size() && line_[at_] == '"') return text(value);
    for (const bool flag : {true, false}) {
      if (take(flag ? "true" : "false")) {
        value.kind = SettingValue::Kind::Boolean;
        value.flag = flag;
        return true;
      }
    }
    return integer(value);
  }

 private:
  // A basic string of ASCII without escapes or control characters.
  bool text(SettingValue& value) {
    const size_t start = ++at_;
    while (at_ < line_.size() && line_[at_] != '"') {
      const auto c = static_cast<unsigned char>(line_[at_]);
      if (c == '\\' || c < 0x20 || c >= 0x7F) return false;
      ++at_;
    }
    if (at_ == line_.size()) return false;
    value.kind = SettingValue::Kind::Text;
    value.text = line_.substr(start, at_ - start);
    ++at_;
    return true;
  }
  // Decimal, no underscores, at most 18 digits so that it cannot overflow.
  bool integer(SettingValue& value) {
    bool negative = false;
    if (at_ < line_.size() && (line_[at_] == '+' || line_[at_] == '-'))
      negative = line_[at_++] == '-';
    const size_t start = at_;
    int64_t number = 0;
    while (at_ < line_.size() && line_[at_] >= '0' && line_[at_] <= '9') {
      if (at_ - start < 18) number = number * 10 + (line_[at_] - '0');
      ++at_;
    }
    const size_t digits = at_ - start;
    if (digits == 0 || digits > 18 || (digits > 1 && line_[start] == '0')) return false;
    // A fraction, an exponent or anything else glued on is toml++'s.
    if (at_ < line_.size() && line_[at_] != ' ' && line_[at_] != '\t' && line_[at_] != '#')
      return false;
    value.kind = SettingValue::Kind::Integer;
    value.integer = negative ? -number : number;
    return true;
  }

  std::string_view line_;
  size_t at_ = 0;
};

// A key = value line into the last table; false where it leaves the form.
bool readSettingLine(PlainLine& in, int line, std::vector<DeviceTable>& tables) {
  SettingEntry entry;
  entry.line = line;
  in.skipBlanks();
  if (!in.bareKey(entry.key)) return false;
  in.skipBlanks();
  if (!in.take("=")) return false;
  in.skipBlanks();
  if (!in.value(entry.value) || !in.end()) return false;
  // A setting above every table, or one given twice, is toml++'s to judge.
  if (tables.empty() || tables.back().find(entry.key)) return false;
  tables.back().settings.push_back(std::move(entry));
  return true;
}

}  // namespace

std::optional<std::vector<DeviceTable>> readPlainDeviceTables(std::string_view text) {
  std::vector<DeviceTable> tables;
  int line = 0;
  while (!text.empty()) {
    ++line;
    const size_t end = std::min(text.find('\n'), text.size());
    std::string_view content = text.substr(0, end);
    // A carriage return ends a line only before its line feed.
    if (end < text.size() && !content.empty() && content.back() == '\r') content.remove_suffix(1);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (content.find('\r') != std::string_view::npos) return std::nullopt;
    PlainLine in(content);
    if (in.end()) continue;  // past the line's blanks, where it goes on
    if (in.take("[[device]]")) {
      if (!in.end()) return std::nullopt;
      tables.push_back(DeviceTable{line, {}});
      continue;
    }
    if (!readSettingLine(in, line, tables)) return std::nullopt;
  }
  for (DeviceTable& table : tables)
    std::sort(table.settings.begin(), table.settings.end(),
              [](const SettingEntry& a, const SettingEntry& b) { return a.key < b.key; });
  return tables;
}

namespace {

int lineOf(const toml::node& node) { return static_cast<int>(node.source().begin.line); }

SettingValue valueOf(const toml::node& node) {
  SettingValue value;
  if (const auto* text = node.as_string()) {
    value.kind = SettingValue::Kind::Text;
    value.text = text->get();
  } else if (const auto* integer = node.as_integer()) {
    value.kind = SettingValue::Kind::Integer;
    value.integer = integer->get();
  } else if (const auto* number = node.as_floating_point()) {
    value.kind = SettingValue::Kind::Float;
    value.number = number->get();
  } else if (const auto* flag = node.as_boolean()) {
    value.kind = SettingValue::Kind::Boolean;
    value.flag = flag->get();
  }
  return value;
}

DeviceTable tableOf(const toml::table& table) {
  DeviceTable device{lineOf(table), {}};
  for (const auto& [key, node] : table)
    device.settings.push_back(SettingEntry{std::string(key.str()), valueOf(node), lineOf(node)});
  return device;
}

}  // namespace

bool readTomlDeviceTables(std::string_view text, const std::string& source, size_t maxDevices,
                          std::vector<DeviceTable>& tables, std::string& error) {
  toml::table document;
  try {
    document = toml::parse(text, source);
  } catch (const toml::parse_error& failure) {
    error = source + ":" + std::to_string(failure.source().begin.line) + ": " +
            std::string(failure.description());
    return false;
  }
  for (const auto& [key, node] : document) {
    if (key.str() != "device") {
      error = source + ":" + std::to_string(lineOf(node)) + ": unknown setting '" +
              std::string(key.str()) + "'";
      return false;
    }
  }
  tables.clear();
  const toml::node* devices = document.get("device");
  if (!devices) return true;
  const toml::array* list = devices->as_array();
  const std::string at = source + ":" + std::to_string(lineOf(*devices));
  if (!list || !list->is_array_of_tables()) {
    error = at + ": device must be a list of [[device]] tables";
    return false;
  }
  if (list->size() > maxDevices) {
    error = at + ": " + std::to_string(list->size()) + " devices, more than the " +
            std::to_string(maxDevices) + " that device numbers reach";
    return false;
  }
  for (const toml::node& entry : *list) tables.push_back(tableOf(*entry.as_table()));
  return true;
}

}  // namespace sfman
