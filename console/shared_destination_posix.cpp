// Two streams end in one place when their descriptors reach the same file.
#include <sys/stat.h>

#include "console/shared_destination.h"

namespace bankvox {

bool shareDestination(std::FILE* a, std::FILE* b) {
  struct stat first, second;
  const int fa = fileno(a), fb = fileno(b);
  // A stream with no descriptor (one in memory) ends nowhere another does.
  if (fa < 0 || fb < 0 || fstat(fa, &first) != 0 || fstat(fb, &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace bankvox
