// No name lock is needed here: the lock file alone holds.
#include "manager/platform/name_lock.h"

namespace sfman {

// A lock file that a process holds open cannot be deleted on Windows.
NameLockTry tryLockName(const std::string&, std::unique_ptr<FileLock>& lock, std::string& note) {
  note.clear();
  lock = std::make_unique<FileLock>();
  return NameLockTry::Granted;
}

}  // namespace sfman
