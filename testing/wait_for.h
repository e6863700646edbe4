// Waits for a condition that another process or thread brings about.
#pragma once

#include <functional>

namespace bankvox::testing {

// Waits until `done` holds, looking again every few milliseconds. It has
// no deadline of its own, so no machine is too slow for it: only a guard
// against a hang, four minutes, inside ctest's 300 seconds. True once done.
bool waitFor(const std::function<bool()>& done);

}  // namespace bankvox::testing
