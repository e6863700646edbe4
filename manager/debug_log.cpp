/*
 * Looks up the variable at each call and flushes each line; values other than exactly "1" keep it
 * silent.
 */
#include "manager/debug_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sfman {

void debugLog(const std::string& line) {
  const char* flag = std::getenv("SFMAN_DEBUG");
  if (!flag || std::strcmp(flag, "1") != 0) return;
  std::fprintf(stderr, "sfman: %s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace sfman
