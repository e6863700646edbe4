// Whether two output streams end in one place (one terminal, pipe or file),
// where the order in which their lines are flushed is the order a reader
// sees them in.
#pragma once

#include <cstdio>

namespace bankvox {

bool shareDestination(std::FILE* a, std::FILE* b);

}  // namespace bankvox
