// A lock held while its object lives, and how a wait for one ended.
#pragma once

#include <chrono>

namespace sfman {

// An advisory lock on a file of its own, held while the object lives.
class FileLock {
 public:
  virtual ~FileLock() = default;
};
using Deadline = std::chrono::steady_clock::time_point;
// How a wait for a lock ended: only a wait that timed out may be tried
// again by a caller with time left.
enum class LockWait { Granted, TimedOut, Refused };
// What a lock keeps out: every other holder, or only exclusive ones.
enum class LockMode { Shared, Exclusive };
// Whether a lock on a missing file creates it, or is no lock at all.
enum class LockFile { MustExist, Create };

}  // namespace sfman
