#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <random>

#include "base/path_text.h"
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

bool isOwnRegularFile(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid();
}

bool mayReplace(const std::string& target) {
  struct stat info;
  if (lstat(target.c_str(), &info) != 0) return errno == ENOENT;
  // Another user's link is theirs to keep: in a sticky folder it could not
  // be replaced, and the other restore file would already have moved.
  return (S_ISLNK(info.st_mode) || S_ISREG(info.st_mode)) && info.st_uid == geteuid();
}

void removeStaleTemporaries(const std::string& target) {
  const std::string_view within = folderOf(target, PathRule::Posix);
  const std::string folder = within.empty() ? "." : std::string(within);
  const std::string prefix = std::string(fileNameOf(target, PathRule::Posix)) + ".bankvox-";
  DIR* listing = opendir(folder.c_str());
  if (!listing) return;
  const time_t before = time(nullptr) - 60;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    struct stat info;
    const std::string path = std::string(within) + name;
    if (name.rfind(prefix, 0) == 0 && lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_uid == geteuid() && info.st_mtime < before)
      unlink(path.c_str());
  }
  closedir(listing);
}

}  // namespace bankvox
