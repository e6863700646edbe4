// The table of device types: which settings each accepts and how it is made.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "manager/device/device.h"
#include "manager/device/device_settings.h"

namespace sfman {

enum class SettingKind { Text, Integer, Memory, Seconds, Boolean };

struct SettingRule {
  const char* key;
  SettingKind kind;
};

struct DeviceType {
  const char* name;
  std::span<const SettingRule> settings;
  // Null with `error` set when the settings do not make a device.
  std::unique_ptr<Device> (*make)(const DeviceSettings& settings, SettingsError& error);
};

const DeviceType* findDeviceType(std::string_view name);
// "virtual, fluidsynth, sfman": the names a devices file may give.
std::string knownDeviceTypes();
// The kind of the setting `key` of a device of this type; null when the type
// has no such setting.
const SettingKind* settingKind(const DeviceType& type, std::string_view key);

}  // namespace sfman
