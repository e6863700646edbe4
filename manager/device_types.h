// The table of device types: which settings each accepts and how it is made.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "manager/device/device.h"
#include "manager/device_settings.h"

namespace sfman {

enum class SettingKind { Text, Integer, Memory, Seconds, Boolean };

struct DeviceType {
  const char* name;
  std::map<std::string, SettingKind> settings;
  // Null with `error` set, and `key` naming the setting at fault, when the
  // settings do not make a device.
  std::unique_ptr<Device> (*make)(const DeviceSettings& settings, std::string& error,
                                  std::string& key);
};

const DeviceType* findDeviceType(const std::string& name);

}  // namespace sfman
