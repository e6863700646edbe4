#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <random>

#include "base/path_text.h"
#include "commands/file_replace.h"
#include "commands/shell_text.h"

namespace bankvox {

std::FILE* createFileBeside(const std::string& target, bool, std::string& temporary) {
  std::random_device entropy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".bankvox-%06x", entropy() & 0xFFFFFFu);
    temporary = target + suffix;
    // CREATE_NEW fails on any existing name, a link or junction included.
    const HANDLE handle = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) continue;
      return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
      CloseHandle(handle);
      DeleteFileA(temporary.c_str());
      return nullptr;
    }
    std::FILE* file = _fdopen(fd, "wb");
    if (!file) {
      _close(fd);
      DeleteFileA(temporary.c_str());
    }
    return file;
  }
  return nullptr;
}

bool replaceFile(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool syncFile(std::FILE* file) { return _commit(_fileno(file)) == 0; }

bool removeFile(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

// The command interpreter runs the batch file; there is no sh to run a script.
bool writesShellScripts() { return false; }

bool isOwnRegularFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

// Who may replace a file is the access list's business here: the rename
// itself fails where the user may not.
bool mayReplace(const std::string&) { return true; }

void removeStaleTemporaries(const std::string& target) {
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA((target + ".bankvox-*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  const std::string folder(folderOf(target, PathRule::Windows));
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  auto ticks = [](const FILETIME& t) {
    return static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
  };
  constexpr uint64_t kMinute = 60ull * 10000000u;  // in 100 ns ticks
  do {
    if (!(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
        ticks(found.ftLastWriteTime) + kMinute < ticks(now))  // a later time is no stale one
      DeleteFileA((folder + found.cFileName).c_str());
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

}  // namespace bankvox
