// A device of another manager library, passed through: our library can then
// stand beside a sound card's own manager (which the program's folder would
// otherwise hide) and offer its devices next to ours.
#pragma once

#include <memory>

#include "manager/device/device.h"
#include "manager/device/device_settings.h"

namespace sfman {

// Settings: library (a full path; required), device (its number there, 0
// when not set), name (the device's own when not set).
std::unique_ptr<Device> makePassThroughDevice(const DeviceSettings& settings, SettingsError& error);

}  // namespace sfman
