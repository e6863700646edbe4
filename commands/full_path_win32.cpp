// A bank's file as a full path, as the system resolves one.
#include <windows.h>

#include "commands/full_path.h"

namespace bankvox {

std::optional<std::string> fullPath(const std::string& name) {
  char buffer[kMaxPathBuffer];
  const DWORD length = GetFullPathNameA(name.c_str(), kMaxPathBuffer, buffer, nullptr);
  if (length == 0 || length >= kMaxPathBuffer) return std::nullopt;
  return std::string(buffer, length);
}

}  // namespace bankvox
