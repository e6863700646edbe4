// The machine and the process as POSIX tells them.
#include <unistd.h>

#include "manager/platform/host.h"

namespace sfman {

bool platformTextIsUtf8() { return true; }

bool standardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

uint64_t physicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || size <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size);
}

}  // namespace sfman
