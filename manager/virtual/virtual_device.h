// A SoundFont device that exists only as bookkeeping: it checks and records
// what would be loaded, keeps its banks in a store file so that they outlive
// the process, and reads a SoundFont's structure but never its samples.
#pragma once

#include <memory>

#include "manager/device/device.h"
#include "manager/device/device_settings.h"

namespace sfman {

// Settings: name, memory (512 MB when not set), store (virtual-<number>.json
// in the state folder when not set), timeout (how long a change waits for
// another process's lock on the store; 10 s when not set).
std::unique_ptr<Device> makeVirtualDevice(const DeviceSettings& settings, SettingsError& error);

}  // namespace sfman
