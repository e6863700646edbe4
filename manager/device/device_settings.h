// One device's settings as the devices file gives them, checked against its
// type: what a backend's factory makes a device from. Below the backends,
// the type table and the devices file, so that none needs another's header.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace sfman {

struct DeviceSettings {
  std::string type;
  int index = 0;       // its device number
  std::string folder;  // the devices file's absolute folder; relative paths start there
  std::map<std::string, std::string> strings;  // name, store, host, memory text...
  std::map<std::string, int64_t> integers;     // port, memory...
  std::map<std::string, double> seconds;       // timeouts
  std::map<std::string, bool> flags;           // keep-banks...
  std::map<std::string, int> lines;            // where each key stands in the file
};

// Why settings make no device: a line, and the setting at fault (empty for
// the device's table as a whole).
struct SettingsError {
  std::string message;
  std::string key;
};

// The caps record holds a device name of at most this many bytes.
inline constexpr size_t kMaxDeviceName = 39;

// The name setting, when there is one, into `name`; false when too long for
// the caps record's field.
bool readDeviceName(const DeviceSettings& settings, std::string& name, SettingsError& error);

// The store setting, resolved against the devices file's folder, or
// <kind>-<number>.json in the state folder when it is not set.
std::string storeSetting(const DeviceSettings& settings, const std::string& kind);

// A seconds setting as whole milliseconds; `fallback` when it is not set.
std::chrono::milliseconds millisecondsSetting(const DeviceSettings& settings,
                                              const std::string& key,
                                              std::chrono::milliseconds fallback);

}  // namespace sfman
