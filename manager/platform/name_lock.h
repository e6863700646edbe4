// A lock that no file operation can break: a deleted or replaced lock
// file lets a second holder in, since each locks the file it opened. On
// Linux the name is an abstract socket address, bound while the lock
// lives: it has no file to delete and goes with the process that holds it.
// Windows cannot delete a lock file while a process holds it open, so its
// file lock suffices and the name lock there is always granted.
#pragma once

#include <memory>
#include <string>

#include "manager/platform/file_lock.h"

namespace sfman {

enum class NameLockTry { Granted, Held };

// One try, without waiting. Held when a process of this user holds the
// name. A name that another user's process holds, or one whose holder
// does not say whose it is, can keep nothing apart for us (anyone may bind
// any abstract name): that is granted as an empty lock, with `note` saying
// so, and the file lock alone keeps runs apart.
NameLockTry tryLockName(const std::string& name, std::unique_ptr<FileLock>& lock,
                        std::string& note);

}  // namespace sfman
