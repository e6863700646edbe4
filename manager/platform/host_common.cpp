// The environment, the same on every system.
#include <cstdlib>

#include "manager/platform/host.h"

namespace sfman {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace sfman
