// Whether two streams end in one place, taken as yes here.
#include "console/shared_destination.h"

namespace bankvox {

// Taken as shared: a console, a pipe and a file are told apart by other
// means there, and flushing at every line is always in order.
bool shareDestination(std::FILE*, std::FILE*) { return true; }

}  // namespace bankvox
