// The devices file: a TOML document with one [[device]] table per device,
// in device-number order. No file means one virtual device with every
// default.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "manager/device/device.h"
#include "manager/device/device_settings.h"

namespace sfman {

struct ConfigResult {
  bool ok = false;
  std::string error;  // with the line it concerns
  std::string path;   // the devices file that was read; empty for the defaults
  std::vector<std::unique_ptr<Device>> devices;
};

// The interface counts devices in 16 bits.
inline constexpr size_t kMaxDevices = 65535;
// No devices file is this large; a larger one is not read at all.
inline constexpr uint64_t kMaxDevicesFileBytes = 1u << 20;

// Reads the devices file that the environment selects.
ConfigResult loadDevices();
// Parses a devices file's text; `source` names it in errors.
ConfigResult parseDevices(std::string_view text, const std::string& source,
                          const std::string& folder = "");

// "512M", "64K", "2G" or a plain number of bytes; false when malformed or
// too large for 63 bits.
bool parseMemory(std::string_view text, int64_t& bytes);

}  // namespace sfman
