// Any bytes as a devices file: devices, or an error that names a line.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "manager/device_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const sfman::ConfigResult result = sfman::parseDevices(text, "devices.toml");
  if (result.ok == result.error.empty()) return 0;
  std::abort();
}
