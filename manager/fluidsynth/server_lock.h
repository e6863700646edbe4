// The lock that keeps bankvox runs on one FluidSynth server apart: the
// server does not survive several clients loading and unloading at once.
// It is a lock on a name of the system's and on a file named after the
// server, held and let go together.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "manager/platform/file_lock.h"

namespace sfman::fluid {

struct ServerLockPlace {
  std::string folder;      // a folder of the user's
  std::string file;        // "server-<server's key>.lock"
  std::string deviceName;  // how a long wait is shown
  std::string label;       // how debug lines name the device
};

// The server's lock, tried until `until`; null with Device Busy when
// another run holds it, Device Invalid when it cannot be taken, and `why`.
std::unique_ptr<FileLock> lockServer(const ServerLockPlace& place, Deadline until, int32_t& code,
                                     std::string& why);

}  // namespace sfman::fluid
