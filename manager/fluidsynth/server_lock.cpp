// The name comes first: it holds when the lock file is deleted or
// replaced; the file keeps out older versions, which lock only it.
#include "manager/fluidsynth/server_lock.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "manager/platform/debug_log.h"
#include "manager/platform/name_lock.h"
#include "manager/platform/store_folder.h"
#include "sfman/result_codes.h"

namespace sfman::fluid {

namespace {

using Clock = std::chrono::steady_clock;

// Both locks, let go the file first (members go in reverse order).
class HeldLocks : public FileLock {
 public:
  HeldLocks(std::unique_ptr<FileLock> named, std::unique_ptr<FileLock> file)
      : named_(std::move(named)), file_(std::move(file)) {}

 private:
  std::unique_ptr<FileLock> named_;
  std::unique_ptr<FileLock> file_;
};

}  // namespace

std::unique_ptr<FileLock> lockServer(const ServerLockPlace& place, Deadline until, int32_t& code,
                                     std::string& why) {
  std::unique_ptr<StoreFolder> folder;
  std::string reason;
  if (place.folder.empty() ||
      openStoreFolder(place.folder, true, folder, reason) != FolderOpen::Opened) {
    code = bankvox::sf::kDeviceInvalid;
    why = place.folder.empty() ? "no folder for the server's lock (there is no home folder)"
                               : "the server's lock: " + reason;
    return nullptr;
  }
  // Tried in short slices, so that a long wait shows a sign of life.
  WaitNotice notice("waiting for another bankvox run to finish with " + place.deviceName);
  const std::string name = place.file.substr(0, place.file.rfind('.'));
  std::unique_ptr<FileLock> named, lock;
  LockWait wait = LockWait::TimedOut;
  bool waiting = false;
  for (;;) {
    const auto slice = std::min(until, Clock::now() + std::chrono::milliseconds(200));
    std::string note;
    if (!named && tryLockName(name, named, note) == NameLockTry::Held) {
      reason = "held by another process past the deadline";
      std::this_thread::sleep_until(std::min(slice, Clock::now() + std::chrono::milliseconds(10)));
    } else {
      if (!note.empty()) debugLog(place.label + ": " + note);
      wait = folder->lock(place.file, LockMode::Exclusive, LockFile::Create, slice, lock, reason);
    }
    if (wait != LockWait::TimedOut || Clock::now() >= until) break;
    if (!waiting) debugLog(place.label + ": another bankvox run talks to the server; waiting");
    waiting = true;
    notice.tick();
  }
  if (!lock) {
    code = wait == LockWait::TimedOut ? bankvox::sf::kDeviceBusy : bankvox::sf::kDeviceInvalid;
    why = "another bankvox run talks to the server: " + reason;
    return nullptr;
  }
  return std::make_unique<HeldLocks>(std::move(named), std::move(lock));
}

}  // namespace sfman::fluid
