/*
 * Changes the stored banks in one locked cycle: update reads the file, lets the callback alter a
 * copy, and replaces the file if the copy differs. The callback's nonzero code goes back to the
 * caller as it is, while trouble with the folder, lock or file gives `failure` and a reason in
 * `why`.
 */
#include "manager/bank_store.h"

#include <utility>

#include "manager/platform.h"

namespace sfman {

BankStore::BankStore(std::string path) : path_(std::move(path)) {}

bool BankStore::read(BankState& state, std::string& why) const {
  std::string text;
  switch (readWholeFile(path_, text)) {
    // No file yet counts as an empty state, so a first update can start from it.
    case ReadStatus::Missing:
      state = BankState{};
      return true;
    case ReadStatus::Failed:
      why = "store " + path_ + " cannot be read";
      return false;
    case ReadStatus::Ok:
      break;
  }
  if (!decodeState(text, state, why)) {
    why = "store " + path_ + ": " + why;
    return false;
  }
  return true;
}

int32_t BankStore::update(const std::function<int32_t(BankState&)>& change, BankState& state,
                          std::string& why, int32_t failure) {
  if (!makePrivateFolder(parentFolder(path_))) {
    why = "store folder " + parentFolder(path_) + " cannot be created";
    return failure;
  }
  // The folder must exist by now, as the lock file lies in it. Locking comes before the read so
  // that the change builds on the latest stored state.
  const auto lock = lockFile(path_ + ".lock", true, true);
  if (!lock) {
    why = "store " + path_ + " cannot be locked";
    return failure;
  }
  BankState current;
  if (!read(current, why)) return failure;
  const BankState before = current;
  const int32_t result = change(current);
  if (result != 0) {
    std::string ignored;
    read(state, ignored);  // what is stored, not what the change left half-done
    return result;
  }
  // Nothing changed, as when an unused bank is cleared, so the file is not rewritten.
  if (current == before) {
    state = std::move(current);
    return 0;
  }
  if (!replaceFileDurably(path_, encodeState(current))) {
    why = "store " + path_ + " cannot be written";
    BankState unchanged;
    std::string ignored;
    // If this read fails too, the caller's state stays as it was.
    if (read(unchanged, ignored)) state = std::move(unchanged);
    return failure;
  }
  state = std::move(current);
  return 0;
}

}  // namespace sfman
