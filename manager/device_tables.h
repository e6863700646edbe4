// The devices file read into one table of settings per device, the form
// that the device-type table checks. Most files are plain: [[device]]
// headers, comments and key = value lines of strings, whole numbers and
// true or false. A reader of that form alone reads them at a few
// instructions a byte; toml++ reads every other file, and its verdict
// stands for anything the plain reader does not take.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sfman {

struct SettingValue {
  enum class Kind { Text, Integer, Float, Boolean, Other };
  Kind kind = Kind::Other;
  std::string text;
  int64_t integer = 0;
  double number = 0;
  bool flag = false;

  bool operator==(const SettingValue&) const = default;
};

struct SettingEntry {
  std::string key;
  SettingValue value;
  int line = 0;  // where the value stands in the file

  bool operator==(const SettingEntry&) const = default;
};

struct DeviceTable {
  int line = 0;                        // of its [[device]] header
  std::vector<SettingEntry> settings;  // by key, as toml++ orders them

  const SettingEntry* find(std::string_view key) const;
  bool operator==(const DeviceTable&) const = default;
};

// The tables of a file in the plain form; nullopt for any other file,
// sound or not, which is toml++'s to read.
std::optional<std::vector<DeviceTable>> readPlainDeviceTables(std::string_view text);

// The tables as toml++ reads any file; false with `error` (its line first,
// after `source` and a colon) for a file that is not TOML or holds anything
// but a list of [[device]] tables, or more of them than `maxDevices`.
bool readTomlDeviceTables(std::string_view text, const std::string& source, size_t maxDevices,
                          std::vector<DeviceTable>& tables, std::string& error);

}  // namespace sfman
