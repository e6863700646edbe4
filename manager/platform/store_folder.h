// A folder that holds a device's files, opened once: every later read,
// lock, write and rename goes relative to the open folder, so that a swap
// of the folder or of one of its parents after the open changes nothing a
// run reads or writes.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "manager/platform/files.h"
#include "manager/platform/file_lock.h"

namespace sfman {

class StoreFolder {
 public:
  virtual ~StoreFolder() = default;

  const std::string& path() const { return path_; }

  // The file `name` in the folder, read whole as readRegularFile does; a
  // link is never followed.
  virtual ReadStatus read(const std::string& name, uint64_t limit, std::string& content,
                          std::string& why) = 0;
  // Writes `name.new-XXXXXX` (owner-only, created new), flushes it and
  // renames it over `name`: a crash leaves the old or the new file.
  virtual bool replace(const std::string& name, const std::string& content) = 0;
  // An advisory lock on the file `name` (created with LockFile::Create), in `held`
  // while that object lives. Refused when the file cannot be opened or is
  // not a regular file of the user's (a planted link is never followed);
  // timed out when another holder conflicts until `deadline`. The lock held
  // is always on the file that has the name when it is granted. On a folder
  // the user cannot write, a lock file that exists is locked through a
  // read-only handle. `why` says what kept the lock.
  virtual LockWait lock(const std::string& name, LockMode mode, LockFile file, Deadline deadline,
                        std::unique_ptr<FileLock>& held, std::string& why) = 0;
  // An exclusive lock on the folder itself, where the system can lock one.
  virtual LockWait lockSelf(Deadline deadline, std::unique_ptr<FileLock>& held,
                            std::string& why) = 0;
  virtual bool contains(const std::string& name) = 0;
  // Removes the temporaries (`<name>.new-*`) that a run which died before
  // its rename left, once they are older than `age`.
  virtual void removeStaleTemporaries(const std::string& name, std::chrono::seconds age) = 0;

 protected:
  explicit StoreFolder(std::string path) : path_(std::move(path)) {}

 private:
  std::string path_;
};

enum class FolderOpen { Missing, Refused, Opened };

// Reads a regular file of at most `limit` bytes whole, as a store folder
// reads its files but by its path. Anything else (a folder, a device, a
// FIFO, a larger file) fails with `why` at once, so that no such file can
// block a run or fill its memory.
ReadStatus readRegularFile(const std::string& path, uint64_t limit, std::string& content,
                           std::string& why);

// Opens the folder at `path`, creating it (and its missing parents) private
// to the user when `create`. It must be the user's own and writable by
// nobody else, and its parent writable by others only when sticky; `why`
// says what is wrong otherwise.
FolderOpen openStoreFolder(const std::string& path, bool create,
                           std::unique_ptr<StoreFolder>& folder, std::string& why);

}  // namespace sfman
