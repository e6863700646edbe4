// A SoundFont card's own wavetable synth as a device: its user banks are
// fonts loaded after the card's lock point (where the font it plays at
// boot ends), which the driver can only remove all together. So the
// device keeps its banks in a store, clears a bank by going back to the
// lock point and loading again the banks that stay, and at each open
// checks the card's free memory against what the store last saw, loading
// the banks again when the card lost them.
#pragma once

#include <memory>

#include "manager/device/device.h"
#include "manager/device/device_settings.h"

namespace sfman {

// Settings: card (its number N, for hw:N,2) or hwdep (the device's name),
// the first Emux WaveTable of hw:0,2 to hw:7,2 when neither is set; name;
// memory (the card's sample memory, when it is to be reported as more
// than what is free and what the banks take); store (emux-<number>.json
// in the state folder when not set); timeout (how long a change waits for
// another process's lock on the store; 10 s when not set).
std::unique_ptr<Device> makeEmuxDevice(const DeviceSettings& settings, SettingsError& error);

}  // namespace sfman
