#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "commands/file_replace.h"
#include "commands/shell_text.h"

namespace bankvox {

std::FILE* createFileBeside(const std::string& target, bool executable, std::string& temporary) {
  std::random_device entropy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".bankvox-%06x", entropy() & 0xFFFFFFu);
    temporary = target + suffix;
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        executable ? 0755 : 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
      close(fd);
      unlink(temporary.c_str());
    }
    return file;
  }
  return nullptr;
}

bool replaceFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool syncFile(std::FILE* file) { return fsync(fileno(file)) == 0; }

bool removeFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool writesShellScripts() { return true; }

}  // namespace bankvox
