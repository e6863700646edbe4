// The settings every backend reads the same way.
#include "manager/device/device_settings.h"

#include "manager/platform/files.h"
#include "manager/platform/locations.h"

namespace sfman {

// Each function looks up one key in the map of its value's kind, and a key that is not there is no
// error: the name stays as the caller preset it, a time takes the fallback, and a store gets a
// path made from kind and device number.
bool readDeviceName(const DeviceSettings& settings, std::string& name, SettingsError& error) {
  const auto given = settings.strings.find("name");
  if (given == settings.strings.end()) return true;
  if (given->second.size() > kMaxDeviceName) {
    error = {"name is longer than 39 bytes", "name"};
    return false;
  }
  name = given->second;
  return true;
}

std::chrono::milliseconds millisecondsSetting(const DeviceSettings& settings,
                                              const std::string& key,
                                              std::chrono::milliseconds fallback) {
  const auto given = settings.seconds.find(key);
  if (given == settings.seconds.end()) return fallback;
  // The cast truncates, so adding 0.5 rounds to the nearest: 0.0016 s becomes 2.1, then 2 ms.
  return std::chrono::milliseconds(static_cast<int64_t>(given->second * 1000 + 0.5));
}

std::string storeSetting(const DeviceSettings& settings, const std::string& kind) {
  if (const auto store = settings.strings.find("store"); store != settings.strings.end())
    return resolveAgainst(settings.folder, store->second);
  return stateFolder() + "/" + kind + "-" + std::to_string(settings.index) + ".json";
}

}  // namespace sfman
