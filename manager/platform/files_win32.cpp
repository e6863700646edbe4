// Files and paths as Windows sees them.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/path_text.h"
#include "manager/platform/files.h"

namespace sfman {

namespace {
bool isSeparator(char c) { return c == '\\' || c == '/'; }
}  // namespace

// The attributes come first because opening a folder this way fails with access denied, which
// would be told as NoAccess instead of Folder.
FileCheck checkReadableFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return GetLastError() == ERROR_ACCESS_DENIED ? FileCheck::NoAccess : FileCheck::Missing;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileCheck::Folder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return FileCheck::NotRegular;
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return GetLastError() == ERROR_ACCESS_DENIED ? FileCheck::NoAccess : FileCheck::Missing;
  CloseHandle(file);
  return FileCheck::Readable;
}

// "C:\x" and "\\server\x" pass. "C:x" and "\x" depend on the current folder or drive, so they
// count as relative.
bool isAbsolutePath(const std::string& path) {
  if (path.size() >= 3 && path[1] == ':' && isSeparator(path[2])) return true;
  return path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]);
}

std::string parentFolder(const std::string& path) {
  const size_t slash = bankvox::lastSeparator(path, bankvox::PathRule::Windows);
  if (slash == std::string::npos) return ".";
  // For "C:\a.sf2" the separator is at 2 and the result is "C:\": without its separator, "C:"
  // would mean that drive's current folder.
  if (slash == 2 && path[1] == ':') return path.substr(0, 3);
  return path.substr(0, slash);
}

std::string baseName(const std::string& path) {
  // The colon ends a folder part too, so "C:a.sf2" gives "a.sf2".
  const size_t slash = path.find_last_of("\\/:");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string resolveAgainst(const std::string& folder, const std::string& path) {
  if (isAbsolutePath(path) || folder.empty()) return path;
  return isSeparator(folder.back()) ? folder + path : folder + "\\" + path;
}

std::string absoluteParentFolder(const std::string& path) {
  char full[MAX_PATH];
  const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  // When the buffer is too small the call returns the size it needs, and `full` holds no usable
  // path.
  if (length == 0 || length >= sizeof full) return "";
  return parentFolder(full);
}

bool makePrivateFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const std::string parent = parentFolder(path);
  // The parent must be shorter than the path, so the recursion ends at a drive's root or at ".",
  // which is its own parent or no shorter than the name.
  if (parent != path && parent.size() < path.size() && !makePrivateFolder(parent)) return false;
  // The user's profile folders are private to the user already.
  return CreateDirectoryA(path.c_str(), nullptr) != 0 || GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace sfman
