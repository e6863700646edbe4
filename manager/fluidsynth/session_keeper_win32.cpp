// No keeper here: the run holds its connection itself.
#include "manager/fluidsynth/session_keeper.h"

namespace sfman {

// A Windows process cannot be forked with a copy of the socket: the run
// holds its connection itself.
std::unique_ptr<SessionKeeper> SessionKeeper::start(intptr_t) { return nullptr; }

}  // namespace sfman
