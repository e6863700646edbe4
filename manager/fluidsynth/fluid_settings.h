// What a FluidSynth device is made from: the devices file's settings of a
// fluidsynth device, checked and completed with their defaults.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "manager/device/device_settings.h"

namespace sfman::fluid {

struct FluidSettings {
  std::string host = "127.0.0.1";
  uint16_t port = 9800;
  // Without a port, a server on this machine is the user's own running
  // FluidSynth, wherever it listens (9800 when none is found); a remote
  // one is on 9800.
  bool portNamed = true;
  // Another user whose server on this machine may be used: the user's own
  // and root's always may.
  std::optional<uint32_t> owner;
  std::string name;
  int64_t memory = 0;
  std::chrono::milliseconds connectTimeout{2000};
  // One deadline for a whole run: lock waits, commands and reconciliation.
  std::chrono::milliseconds timeout{60000};
  std::string store;
  // The store is the default one beside the others, named after the
  // server: the device names it after the server's resolved address.
  bool defaultStore = false;
  // Banks whose fonts the server lost (it restarted) are loaded again at
  // open, instead of being forgotten.
  bool keepBanks = true;
  // Fonts loaded from now on read a preset's samples when it is first
  // selected (FluidSynth's synth.dynamic-sample-loading), not all at once.
  bool samplesOnDemand = false;
  // Where the lock that keeps bankvox runs on one server apart lives: a
  // folder of the user's, and a file named after the server.
  std::string serverLockFolder;
  std::string serverLockName;
};

// False, with `error`, for settings that make no device.
bool readFluidSettings(const DeviceSettings& s, FluidSettings& settings, SettingsError& error);

}  // namespace sfman::fluid
