// Full-path resolution: the absolute form of a file name, which need not
// exist, in a buffer of 260 characters with its terminating zero.
#pragma once

#include <optional>
#include <string>

namespace bankvox {

inline constexpr size_t kMaxPathBuffer = 260;

// Nothing when the name cannot be resolved or its absolute form would need
// 260 characters or more.
std::optional<std::string> fullPath(const std::string& name);

}  // namespace bankvox
