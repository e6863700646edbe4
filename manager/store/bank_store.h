// A device's banks on disk: a small JSON document changed only by a
// read-modify-write under an exclusive lock, and replaced in one step so a
// crash leaves the old or the new state. The store's folder must be the
// user's own and closed to others, so that nobody can plant files there.
#pragma once

#include <functional>
#include <string>

#include "manager/store/bank_state.h"
#include "manager/platform/platform.h"

namespace sfman {

// A store is a few kilobytes; a file larger than this is no store of ours.
inline constexpr uint64_t kMaxStoreBytes = 16u << 20;

class BankStore {
 public:
  explicit BankStore(std::string path);

  const std::string& path() const { return path_; }

  // A missing store is an empty device. False, with the reason, for a store
  // that cannot be read or is not ours; such a file is never overwritten.
  bool read(BankState& state, std::string& why) const;

  // Applies `change` to the current state under the lock and stores the
  // result when `change` returns 0. Returns change's code, or `failure` when
  // the store cannot be read or written, or 202 when the lock is not had by
  // `deadline`; `state` holds what is stored after.
  int32_t update(const std::function<int32_t(BankState&)>& change, BankState& state,
                 std::string& why, int32_t failure, Deadline deadline = Deadline::max());

  // Checks (and creates, as the user's private folder) the store's folder.
  bool prepareFolder(std::string& why) const;

  // The lock file that marks the device open by some process.
  std::string openMarkerPath() const { return path_ + ".open"; }

 private:
  std::string path_;
};

}  // namespace sfman
