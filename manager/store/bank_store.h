// A device's banks on disk: a small JSON document changed only by a
// read-modify-write under an exclusive lock, and replaced in one step so a
// crash leaves the old or the new state. The store's folder must be the
// user's own and closed to others, so that nobody can plant files there,
// and it is opened once: a swap of it or of its parents changes nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "manager/platform/file_lock.h"
#include "manager/platform/store_folder.h"
#include "manager/store/bank_state.h"

namespace sfman {

// A store is a few kilobytes; a file larger than this is no store of ours.
inline constexpr uint64_t kMaxStoreBytes = 16u << 20;

class BankStore {
 public:
  explicit BankStore(std::string path);

  const std::string& path() const { return path_; }

  // Opens the store's folder, creating it as the user's private folder when
  // `create`; every later read, lock and write goes through it. False, with
  // the reason, for a folder that is refused, or missing and not created.
  bool openFolder(bool create, std::string& why);

  // A missing store (or store folder) is an empty device. False, with the
  // reason, for a store that cannot be read or is not ours; such a file is
  // never overwritten.
  bool read(BankState& state, std::string& why);

  // Applies `change` to the current state under the lock and stores the
  // result when `change` returns 0. Returns change's code, or Access Not
  // Permitted when the store cannot be read or written, 202 when the lock
  // is not had by `deadline`, 203 when the result would be larger than a
  // store may be; `state` holds what is stored after.
  using Change = std::function<int32_t(BankState&)>;
  int32_t update(const Change& change, BankState& state, std::string& why, Deadline deadline);
  // update, with the line that says why nothing was stored (the store's
  // fault, or what `change` wrote into `*why`) reported as a refusal.
  int32_t updateReporting(const Change& change, BankState& state, Deadline deadline,
                          std::string* why = nullptr);

  // The lock on the file that marks the device open by some process. With
  // LockFile::MustExist a missing marker is no lock (null, `why` empty).
  std::unique_ptr<FileLock> lockOpenMarker(LockMode mode, LockFile ifMissing, Deadline deadline,
                                           std::string* why);
  std::string openMarkerName() const { return name_ + ".open"; }
  // Lets the folder go until the next use opens it again (it stays open
  // while another store of this process uses it); locks taken through it
  // stay as they are.
  void releaseFolder() { folder_.reset(); }

 private:
  // The folder, opened on first use; Missing only when not `create`.
  FolderOpen ensureFolder(bool create, std::string& why);

  std::string path_;
  std::string name_;                     // the store's file name in its folder
  std::shared_ptr<StoreFolder> folder_;  // shared with the stores beside it
};

}  // namespace sfman
