#include "manager/device_types.h"

#include <vector>

#include "manager/device_config.h"
#include "manager/platform.h"
#include "manager/virtual_device.h"

namespace sfman {

namespace {

constexpr size_t kMaxDeviceName = 39;

std::unique_ptr<Device> makeVirtual(const DeviceSettings& s, std::string& error) {
  VirtualSettings settings;
  if (const auto name = s.strings.find("name"); name != s.strings.end()) {
    if (name->second.size() > kMaxDeviceName) {
      error = "name is longer than 39 bytes";
      return nullptr;
    }
    settings.name = name->second;
  }
  if (const auto memory = s.integers.find("memory"); memory != s.integers.end())
    settings.memory = memory->second;
  if (const auto store = s.strings.find("store"); store != s.strings.end())
    settings.store = store->second;
  else
    settings.store = stateFolder() + "/virtual-" + std::to_string(s.index) + ".json";
  return std::make_unique<VirtualDevice>(settings);
}

const std::vector<DeviceType>& types() {
  static const std::vector<DeviceType> table = {
      {"virtual",
       {{"name", SettingKind::Text}, {"memory", SettingKind::Memory}, {"store", SettingKind::Text}},
       makeVirtual},
  };
  return table;
}

}  // namespace

const DeviceType* findDeviceType(const std::string& name) {
  for (const DeviceType& type : types())
    if (name == type.name) return &type;
  return nullptr;
}

}  // namespace sfman
