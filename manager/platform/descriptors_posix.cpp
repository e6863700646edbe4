// What a forked child closes: every descriptor but the ones it keeps.
#include <sys/resource.h>
#include <unistd.h>

#include "manager/platform/descriptors.h"

namespace sfman {

// Lets a forked child drop the descriptors it does not keep: descriptorLimit gives the bound
// before the fork, and closeAllBut closes the spans around the two kept ones.
int descriptorLimit() {
  rlimit files{};
  return getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 65536
             ? static_cast<int>(files.rlim_cur)
             : 65536;
}

void closeAllBut(int a, int b, int limit) {
  const int low = a < b ? a : b, high = a < b ? b : a;
  const auto closeSpan = [limit](int first, unsigned last) {
    if (first < 0 || static_cast<unsigned>(first) > last) return;
    if (close_range(static_cast<unsigned>(first), last, 0) == 0) return;
    for (int fd = first; fd < limit && static_cast<unsigned>(fd) <= last; ++fd) close(fd);
  };
  // Keeping 5 and 9 closes 3 to 4, 6 to 8 and 10 upward. Keeping 3 makes the first span 3 to 2,
  // which is empty and skipped.
  closeSpan(3, static_cast<unsigned>(low - 1));
  closeSpan(low + 1, static_cast<unsigned>(high - 1));
  closeSpan(high + 1, ~0U);
}

}  // namespace sfman
