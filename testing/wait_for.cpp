// Waits on a condition, not on the clock: a test that hangs ends at a
// bound far past any machine's speed.
#include "testing/wait_for.h"

#include <chrono>
#include <thread>

namespace bankvox::testing {

bool waitFor(const std::function<bool()>& done) {
  const auto hang = std::chrono::steady_clock::now() + std::chrono::minutes(4);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= hang) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace bankvox::testing
