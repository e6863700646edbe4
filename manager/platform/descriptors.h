// What a forked child of the library does first: let go of every copy of
// the run's descriptors it need not hold, since a lock or a connection
// stays open while any copy of it is. POSIX only.
#pragma once

namespace sfman {

// How far the one-by-one way must go where close_range is missing; taken
// before the fork, as the child may call only async-signal-safe functions.
int descriptorLimit();
// Closes every descriptor from 3 up but `a` and `b` (both 3 or more).
// Async-signal-safe.
void closeAllBut(int a, int b, int limit);

}  // namespace sfman
