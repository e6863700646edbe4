// One row a device type: its name, the settings it accepts, and the
// backend's factory. A backend is added by its folder and a row here.
#include "manager/device_types.h"

#include "manager/fluidsynth/fluid_device.h"
#include "manager/passthrough/passthrough_device.h"
#include "manager/virtual/virtual_device.h"
#ifdef SFMAN_EMUX_DEVICE
#include "manager/emux/emux_device.h"
#endif

namespace sfman {

namespace {

// Constant data, so that reading a devices file builds no table first.
constexpr SettingRule kVirtualSettings[] = {{"name", SettingKind::Text},
                                            {"memory", SettingKind::Memory},
                                            {"store", SettingKind::Text},
                                            {"timeout", SettingKind::Seconds}};
constexpr SettingRule kFluidSettings[] = {
    {"host", SettingKind::Text},          {"port", SettingKind::Integer},
    {"owner", SettingKind::Text},         {"name", SettingKind::Text},
    {"memory", SettingKind::Memory},      {"connect-timeout", SettingKind::Seconds},
    {"timeout", SettingKind::Seconds},    {"store", SettingKind::Text},
    {"keep-banks", SettingKind::Boolean}, {"samples-on-demand", SettingKind::Boolean}};
#ifdef SFMAN_EMUX_DEVICE
constexpr SettingRule kEmuxSettings[] = {
    {"card", SettingKind::Integer}, {"hwdep", SettingKind::Text},
    {"name", SettingKind::Text},    {"memory", SettingKind::Memory},
    {"store", SettingKind::Text},   {"timeout", SettingKind::Seconds}};
#endif
constexpr SettingRule kSfmanSettings[] = {
    {"library", SettingKind::Text}, {"device", SettingKind::Integer}, {"name", SettingKind::Text}};

const DeviceType kTypes[] = {
    {"virtual", kVirtualSettings, makeVirtualDevice},
    {"fluidsynth", kFluidSettings, makeFluidDevice},
    {"sfman", kSfmanSettings, makePassThroughDevice},
#ifdef SFMAN_EMUX_DEVICE
    // Only Linux drives the cards' wavetable itself; elsewhere their own
    // manager does, through the sfman type.
    {"emux", kEmuxSettings, makeEmuxDevice},
#endif
};

}  // namespace

const DeviceType* findDeviceType(std::string_view name) {
  for (const DeviceType& type : kTypes)
    if (name == type.name) return &type;
  return nullptr;
}

std::string knownDeviceTypes() {
  std::string names;
  for (const DeviceType& type : kTypes) {
    if (!names.empty()) names += ", ";
    names += type.name;
  }
  return names;
}

const SettingKind* settingKind(const DeviceType& type, std::string_view key) {
  for (const SettingRule& rule : type.settings)
    if (key == rule.key) return &rule.kind;
  return nullptr;
}

}  // namespace sfman
