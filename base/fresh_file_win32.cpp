// Fresh files beside a target where there are no folder descriptors.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <random>

#include "base/fresh_file.h"
#include "base/path_text.h"

namespace bankvox {

// Windows has no folder descriptors: every name here is a path.

int createFresh(int, const std::string& name, const char* stem, FreshMode, std::string& fresh) {
  std::random_device entropy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[8];
    // The mask leaves at most 24 bits, so the suffix is six digits and a NUL, seven of the eight
    // bytes: 0x12345678 gives "345678".
    std::snprintf(suffix, sizeof suffix, "%06x", entropy() & 0xFFFFFFu);
    fresh = name + stem + suffix;
    // CREATE_NEW fails on any existing name, a link or junction included.
    const HANDLE handle = CreateFileA(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      // Only a taken name is worth another try; a missing folder, say, would fail for each suffix
      // alike.
      if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) continue;
      return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    // The descriptor owns the handle only once made. Until then the handle is closed here, and
    // before the delete, which its share mode of 0 would block.
    if (fd < 0) {
      CloseHandle(handle);
      DeleteFileA(fresh.c_str());
    }
    return fd;
  }
  return -1;
}

bool flushToDisk(int descriptor) { return _commit(descriptor) == 0; }

std::FILE* writeStream(int descriptor) {
  std::FILE* stream = _fdopen(descriptor, "wb");
  // A failed _fdopen leaves the descriptor open, so the caller never closes it either way.
  if (!stream) _close(descriptor);
  return stream;
}

bool flushToDisk(std::FILE* stream) {
  return std::fflush(stream) == 0 && flushToDisk(_fileno(stream));
}

bool moveOver(int, const std::string& fresh, const std::string& name) {
  // The descriptor from createFresh must be closed by now: it shares nothing, and the rename would
  // fail.
  return MoveFileExA(fresh.c_str(), name.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool removeName(int, const std::string& name) { return DeleteFileA(name.c_str()) != 0; }

void removeStale(int, const std::string& name, const char* stem, std::chrono::seconds age) {
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA((name + stem + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  // The search yields bare file names, so the folder goes back in front before the delete.
  const std::string folder(folderOf(name, PathRule::Windows));
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  auto ticks = [](const FILETIME& t) {
    return static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
  };
  const uint64_t limit = static_cast<uint64_t>(age.count()) * 10000000u;  // in 100 ns ticks
  do {
    // Adding the limit to the write time, not taking it from now, cannot wrap below zero. With an
    // age of 60 s, a file 120 s old goes, while one dated an hour ahead stays.
    if (!(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
        ticks(found.ftLastWriteTime) + limit < ticks(now))
      DeleteFileA((folder + found.cFileName).c_str());
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

}  // namespace bankvox
