// Where our files live: the user's application data folders, and the
// library's own file.
#include <windows.h>

#include "manager/platform/files.h"
#include "manager/platform/host.h"
#include "manager/platform/locations.h"

namespace sfman {

std::string userConfigFilePath() {
  const std::string appData = environment("APPDATA");
  return appData.empty() ? "" : appData + "\\sfman\\devices.toml";
}

std::string defaultConfigFilePath() {
  const std::string path = userConfigFilePath();
  if (path.empty()) return "";
  // Only the user's own file is looked for; there is no system-wide one to fall back on here.
  return GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES ? "" : path;
}

// No session is told apart here, so a note is due each time.
bool noteDueThisSession(const std::string&) { return true; }

bool programInstalled(const std::string& name) {
  char found[MAX_PATH];
  // Only success counts, not the path: if it does not fit in `found`, the call returns the size
  // needed, which is not zero either.
  return SearchPathA(nullptr, (name + ".exe").c_str(), nullptr, MAX_PATH, found, nullptr) != 0;
}

std::string stateFolder() {
  const std::string local = environment("LOCALAPPDATA");
  return isAbsolutePath(local) ? local + "\\sfman" : "";
}

bool isOwnLibrary(void* handle) {
  HMODULE self = nullptr;
  // The address of this function picks out the module that contains it. The reference count is
  // left as it was, so there is nothing to free afterwards.
  return GetModuleHandleExA(
             GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
             reinterpret_cast<LPCSTR>(&isOwnLibrary), &self) &&
         self == static_cast<HMODULE>(handle);
}

std::string otherBitnessManagerPath() {
#ifdef _WIN64
  char folder[MAX_PATH];
  const UINT length = GetSystemWow64DirectoryA(folder, sizeof folder);
  // Zero means that the system has no such folder or the call failed; a length that reaches the
  // buffer's size means that the path did not fit.
  if (length == 0 || length >= sizeof folder) return "";
  const std::string path = resolveAgainst(std::string(folder, length), "SFMAN32.DLL");
  return checkReadableFile(path) == FileCheck::Readable ? path : "";
#else
  // A 32-bit build reports no manager of the other bitness.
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
  // A relative SFMAN_SYSTEM_DIR ends the search with an empty result; the system folder is used
  // only when the variable is empty or not set.
  if (!isAbsolutePath(folder)) return "";
  const std::string path = resolveAgainst(folder, "SFMAN32.DLL");
  return checkReadableFile(path) == FileCheck::Readable ? path : "";
}

}  // namespace sfman
