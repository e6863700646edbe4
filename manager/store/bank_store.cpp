#include "manager/store/bank_store.h"

#include <utility>

#include "sfman/result_codes.h"

namespace sfman {

BankStore::BankStore(std::string path) : path_(std::move(path)) {}

bool BankStore::read(BankState& state, std::string& why) const {
  if (path_.empty()) {
    why = "(no store): there is no home folder for the default store; set store in the devices file";
    return false;
  }
  std::string text, reason;
  switch (readRegularFile(path_, kMaxStoreBytes, text, reason)) {
    case ReadStatus::Missing:
      state = BankState{};
      return true;
    case ReadStatus::Failed:
      why = path_ + ": " + reason;
      return false;
    case ReadStatus::Ok:
      break;
  }
  if (!decodeState(text, state, why)) {
    why = path_ + ": " + why;
    return false;
  }
  return true;
}

bool BankStore::prepareFolder(std::string& why) const {
  const std::string folder = parentFolder(path_);
  if (!makePrivateFolder(folder)) {
    why = path_ + ": its folder cannot be created";
    return false;
  }
  std::string reason;
  if (!isPrivateFolder(folder, reason)) {
    why = path_ + ": " + reason;
    return false;
  }
  return true;
}

int32_t BankStore::update(const std::function<int32_t(BankState&)>& change, BankState& state,
                          std::string& why, int32_t failure, Deadline deadline) {
  if (path_.empty()) {
    read(state, why);
    return failure;
  }
  if (!prepareFolder(why)) return failure;
  std::string reason;
  // The folder's lock keeps writers apart even when someone deletes the
  // lock file; the lock file keeps older versions, which lock only it, out.
  const auto folderLock = lockFolder(parentFolder(path_), deadline, &reason);
  const auto lock = folderLock ? lockFile(path_ + ".lock", true, deadline, &reason) : nullptr;
  if (!lock) {
    why = reason;
    return std::chrono::steady_clock::now() >= deadline ? bankvox::sf::kDeviceBusy : failure;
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
  if (current == before) {
    state = std::move(current);
    return 0;
  }
  if (!replaceFileDurably(path_, encodeState(current))) {
    why = path_ + ": cannot be written";
    BankState unchanged;
    std::string ignored;
    if (read(unchanged, ignored)) state = std::move(unchanged);
    return failure;
  }
  state = std::move(current);
  return 0;
}

}  // namespace sfman
