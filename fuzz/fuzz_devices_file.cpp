// Any bytes as a devices file: devices, or an error that names a line; what
// the plain reader takes, toml++ reads into the same tables.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "manager/device_config.h"
#include "manager/device_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto plain = sfman::readPlainDeviceTables(text)) {
    std::vector<sfman::DeviceTable> tables;
    std::string error;
    if (!sfman::readTomlDeviceTables(text, "devices.toml", sfman::kMaxDevices, tables, error) ||
        !(tables == *plain))
      std::abort();
  }
  const sfman::ConfigResult result = sfman::parseDevices(text, "devices.toml");
  if (result.ok == result.error.empty()) return 0;
  std::abort();
}
