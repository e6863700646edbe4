// A FluidSynth server as a SoundFont device, reached over its TCP shell.
// The server cannot say which bank a font was loaded into, so the device
// keeps its own record, in a store like the virtual device's, and
// reconciles it with the server's font list at every open.
#pragma once

#include <memory>

#include "manager/device/device.h"
#include "manager/device/device_settings.h"

namespace sfman {

// Settings as fluid_settings.h reads them.
std::unique_ptr<Device> makeFluidDevice(const DeviceSettings& settings, SettingsError& error);

}  // namespace sfman
