// The machine and the process as Windows tells them.
#include <windows.h>

#include "manager/platform/host.h"

namespace sfman {

// The program's texts are in the ANSI code page, like its paths.
bool platformTextIsUtf8() { return false; }

bool standardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

uint64_t physicalMemoryBytes() {
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

}  // namespace sfman
