#include <unistd.h>

#include <cstdio>

#include "commands/file_replace.h"

namespace bankvox {

bool replaceFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool syncFile(std::FILE* file) { return fsync(fileno(file)) == 0; }

}  // namespace bankvox
