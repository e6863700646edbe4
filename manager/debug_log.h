// One-line diagnostics on standard error, only with SFMAN_DEBUG=1: the
// library is otherwise silent.
#pragma once

#include <string>

namespace sfman {

void debugLog(const std::string& line);

}  // namespace sfman
