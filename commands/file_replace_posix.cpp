#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "commands/file_replace.h"
#include "commands/shell_text.h"

namespace bankvox {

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

}  // namespace bankvox
