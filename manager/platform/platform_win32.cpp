/*
 * Answers questions about paths, files, folders and the machine through ANSI Win32 calls. The path
 * helpers work on strings alone, and the functions that find or create things build on them: the
 * manager lookups, for instance, join a folder and a file name, then keep the result only when the
 * file can be opened for reading. Nothing is remembered between calls, so they need no set order.
 * System failures come back as an empty string, zero, false, null or a status value.
 */
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "manager/platform/platform.h"

namespace sfman {

namespace {
bool isSeparator(char c) { return c == '\\' || c == '/'; }
}  // namespace

// Attributes sort out folders and devices first, but say nothing about read permission, so the
// file is also opened for reading and closed again. An error other than access denied counts as
// Missing, a sharing violation included.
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

// True for "C:\x", "C:/x" and "\\server\share". "C:x" and "\x" are not absolute, as they still
// depend on the current folder or drive.
bool isAbsolutePath(const std::string& path) {
  if (path.size() >= 3 && path[1] == ':' && isSeparator(path[2])) return true;
  return path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]);
}

// "C:\a\b" gives "C:\a", and a bare "b" gives ".".
std::string parentFolder(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  // "C:\x" must give "C:\" with its separator, since "C:" alone means the current folder of that
  // drive.
  if (slash == 2 && path[1] == ':') return path.substr(0, 3);
  return path.substr(0, slash);
}

// The colon counts as a separator too, so "C:x.dll" gives "x.dll". A path that ends in a separator
// gives an empty name.
std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of("\\/:");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "C:\W" and "a.dll" give "C:\W\a.dll". An absolute path ignores the folder, and an empty folder
// leaves the path as it is.
std::string resolveAgainst(const std::string& folder, const std::string& path) {
  if (isAbsolutePath(path) || folder.empty()) return path;
  return isSeparator(folder.back()) ? folder + path : folder + "\\" + path;
}

std::string absoluteParentFolder(const std::string& path) {
  char full[MAX_PATH];
  const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  // When the buffer is too small the call returns the size it needs and leaves no usable path, so
  // a length at or above the buffer size is a failure like 0.
  if (length == 0 || length >= sizeof full) return "";
  return parentFolder(full);
}

bool makePrivateFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const std::string parent = parentFolder(path);
  // Parents are made first, as CreateDirectoryA makes one level only. The recursion ends at a
  // folder that exists, or where parentFolder gets no shorter: "C:\" is its own parent, and "x"
  // has the parent ".", which is the same length.
  if (parent != path && parent.size() < path.size() && !makePrivateFolder(parent)) return false;
  // The user's profile folders are private to the user already.
  return CreateDirectoryA(path.c_str(), nullptr) != 0 || GetLastError() == ERROR_ALREADY_EXISTS;
}

ReadStatus readRegularFile(const std::string& path, uint64_t limit, std::string& content,
                           std::string& why) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                  FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // Saved before the message is built, since later calls may change the thread's last error.
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return ReadStatus::Missing;
    why = "cannot be opened (error " + std::to_string(error) + ")";
    return ReadStatus::Failed;
  }
  LARGE_INTEGER size;
  // Pipes and consoles can be opened by name as well. They are turned away before the first read,
  // which could wait without end.
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
    CloseHandle(file);
    why = "not a regular file";
    return ReadStatus::Failed;
  }
  if (static_cast<uint64_t>(size.QuadPart) > limit) {
    CloseHandle(file);
    why = "larger than " + std::to_string(limit) + " bytes";
    return ReadStatus::Failed;
  }
  content.clear();
  char buffer[65536];
  DWORD got = 0;
  bool ok = true;
  while ((ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr) != 0) && got > 0) {
    content.append(buffer, got);
    // The file can grow after the size check, so the limit is tested again after each block. On
    // failure content may hold part of the file.
    if (content.size() > limit) {
      ok = false;
      break;
    }
  }
  CloseHandle(file);
  if (!ok) why = content.size() > limit ? "larger than " + std::to_string(limit) + " bytes"
                                        : std::string("cannot be read");
  return ok ? ReadStatus::Ok : ReadStatus::Failed;
}

// The owner and access list of a file are not checked here (see the
// README): the user's profile folders and the system folder are closed to
// other users by Windows itself.
namespace {
// Holds no handle, only the path as the caller gave it.
class PathFile : public TrustedFile {
 public:
  explicit PathFile(std::string path) : path_(std::move(path)) {}
  std::string openedPath() const override { return path_; }

 private:
  std::string path_;
};
}  // namespace

std::unique_ptr<TrustedFile> openTrustedFile(const std::string& path, std::string& why) {
  // Cleared first, so a null result comes with an empty reason and not with one left from an
  // earlier call.
  why.clear();
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return nullptr;
  return std::make_unique<PathFile>(path);
}

std::string userConfigFilePath() {
  const std::string appData = environment("APPDATA");
  return appData.empty() ? "" : appData + "\\sfman\\devices.toml";
}

// Unlike userConfigFilePath, which names the place whether or not a file is there, this gives a
// path only when something exists at it.
std::string defaultConfigFilePath() {
  const std::string path = userConfigFilePath();
  if (path.empty()) return "";
  return GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES ? "" : path;
}

bool programInstalled(const std::string& name) {
  char found[MAX_PATH];
  // A nonzero result means found, even when the path is too long for the buffer, because the call
  // then returns the size needed. The path itself is not used.
  return SearchPathA(nullptr, (name + ".exe").c_str(), nullptr, MAX_PATH, found, nullptr) != 0;
}

std::string stateFolder() {
  const std::string local = environment("LOCALAPPDATA");
  // An empty or relative value fails the test, so state never lands under the current folder.
  return isAbsolutePath(local) ? local + "\\sfman" : "";
}

// The program's texts are in the ANSI code page, like its paths.
bool platformTextIsUtf8() { return false; }

bool standardErrorIsTerminal() {
  DWORD mode = 0;
  // The call succeeds only for a console handle, so redirection to a file or pipe gives false.
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool isOwnLibrary(void* handle) {
  HMODULE self = nullptr;
  // Looks up the module that contains this function's own address and compares it with the handle.
  // The reference count stays unchanged, so there is nothing to release afterwards.
  return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&isOwnLibrary), &self) &&
         self == static_cast<HMODULE>(handle);
}

// Only a 64-bit build has another folder to look in, the one for 32-bit system libraries. A 32-bit
// build returns an empty path.
std::string otherBitnessManagerPath() {
#ifdef _WIN64
  char folder[MAX_PATH];
  const UINT length = GetSystemWow64DirectoryA(folder, sizeof folder);
  if (length == 0 || length >= sizeof folder) return "";
  const std::string path = resolveAgainst(std::string(folder, length), "SFMAN32.DLL");
  return checkReadableFile(path) == FileCheck::Readable ? path : "";
#else
  return "";
#endif
}

std::string systemManagerPath() {
  std::string folder = environment("SFMAN_SYSTEM_DIR");
  if (folder.empty()) {
    // A 32-bit process on 64-bit Windows is sent to SysWOW64 here.
    char system[MAX_PATH];
    const UINT length = GetSystemDirectoryA(system, sizeof system);
    if (length == 0 || length >= sizeof system) return "";
    folder.assign(system, length);
  }
  // A relative override is refused, so the current folder cannot decide which library is found.
  if (!isAbsolutePath(folder)) return "";
  const std::string path = resolveAgainst(folder, "SFMAN32.DLL");
  return checkReadableFile(path) == FileCheck::Readable ? path : "";
}

uint64_t physicalMemoryBytes() {
  MEMORYSTATUSEX status;
  // The call fails unless the structure's size is filled in beforehand.
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

}  // namespace sfman
