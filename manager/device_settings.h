// One device's settings as the devices file gives them, checked against its
// type: what the device-type table makes a device from. Below both the
// table and the devices file, so that neither needs the other's header.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace sfman {

struct DeviceSettings {
  std::string type;
  int index = 0;       // its device number
  std::string folder;  // the devices file's absolute folder; relative paths start there
  std::map<std::string, std::string> strings;  // name, store, host, memory text...
  std::map<std::string, int64_t> integers;     // port, memory...
  std::map<std::string, double> seconds;       // timeouts
  std::map<std::string, bool> flags;           // keep-banks...
  std::map<std::string, int> lines;            // where each key stands in the file
};

}  // namespace sfman
