// Files and paths as POSIX sees them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/path_text.h"
#include "manager/platform/files.h"

namespace sfman {

// Answers questions about paths and creates private folders through POSIX calls. The path helpers
// work on the text alone, except absoluteParentFolder, which asks for the current folder when the
// path is relative.
FileCheck checkReadableFile(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0)
    return errno == EACCES ? FileCheck::NoAccess : FileCheck::Missing;
  if (S_ISDIR(info.st_mode)) return FileCheck::Folder;
  if (!S_ISREG(info.st_mode)) return FileCheck::NotRegular;
  // Only opening shows whether this process may read the file. The type is checked first, as
  // opening a pipe could block.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == EACCES || errno == EPERM ? FileCheck::NoAccess : FileCheck::Missing;
  close(fd);
  return FileCheck::Readable;
}

bool isAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string parentFolder(const std::string& path) {
  const size_t slash = bankvox::lastSeparator(path, bankvox::PathRule::Posix);
  if (slash == std::string::npos) return ".";
  // "/a" gives "/" rather than an empty text, and "/a/b" gives "/a".
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseName(const std::string& path) {
  return std::string(bankvox::fileNameOf(path, bankvox::PathRule::Posix));
}

std::string resolveAgainst(const std::string& folder, const std::string& path) {
  if (isAbsolutePath(path) || folder.empty()) return path;
  return folder.back() == '/' ? folder + path : folder + "/" + path;
}

std::string absoluteParentFolder(const std::string& path) {
  if (isAbsolutePath(path)) return parentFolder(path);
  char here[4096];
  if (!getcwd(here, sizeof here)) return "";
  return parentFolder(resolveAgainst(here, path));
}

bool makePrivateFolder(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  const std::string parent = parentFolder(path);
  // Parents are made first. The recursion ends at a folder that exists, or at a path that is its
  // own parent, such as "/".
  if (parent != path && !makePrivateFolder(parent)) return false;
  // Another process may create the folder after the stat above, so EEXIST counts as success.
  return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace sfman
