// The store on disk: read whole, changed under its lock, replaced in one
// step.
#include "manager/store/bank_store.h"

#include <map>
#include <mutex>
#include <utility>

#include "manager/platform/debug_log.h"
#include "manager/store/store_format.h"
#include "sfman/result_codes.h"

namespace sfman {

namespace {
// A run that died between creating its temporary and renaming it left it
// behind; one this old belongs to no run still writing.
constexpr std::chrono::seconds kStaleTemporary{60};

// The stores of a process that live in one folder share its opened handle,
// so that a report on hundreds of devices walks and checks each folder once.
// A folder is opened again only once no store holds it.
FolderOpen openSharedFolder(const std::string& path, bool create,
                            std::shared_ptr<StoreFolder>& folder, std::string& why) {
  static std::mutex guard;
  static std::map<std::string, std::weak_ptr<StoreFolder>> opened;
  const std::lock_guard<std::mutex> hold(guard);
  const auto known = opened.find(path);
  if (known != opened.end()) {
    if ((folder = known->second.lock())) return FolderOpen::Opened;
    opened.erase(known);
  }
  std::unique_ptr<StoreFolder> fresh;
  const FolderOpen result = openStoreFolder(path, create, fresh, why);
  if (result != FolderOpen::Opened) return result;
  folder = std::move(fresh);
  opened[path] = folder;
  return result;
}
}  // namespace

BankStore::BankStore(std::string path) : path_(std::move(path)), name_(baseName(path_)) {}

FolderOpen BankStore::ensureFolder(bool create, std::string& why) {
  if (folder_) return FolderOpen::Opened;
  if (path_.empty()) {
    why =
        "(no store): there is no home folder for the default store; set store in the devices file";
    return FolderOpen::Refused;
  }
  std::string reason;
  const FolderOpen opened = openSharedFolder(parentFolder(path_), create, folder_, reason);
  if (opened != FolderOpen::Opened) why = path_ + ": " + reason;
  return opened;
}

bool BankStore::openFolder(bool create, std::string& why) {
  return ensureFolder(create, why) == FolderOpen::Opened;
}

bool BankStore::read(BankState& state, std::string& why) {
  switch (ensureFolder(false, why)) {
    case FolderOpen::Missing:
      state = BankState{};
      return true;
    case FolderOpen::Refused:
      return false;
    case FolderOpen::Opened:
      break;
  }
  std::string text, reason;
  switch (folder_->read(name_, kMaxStoreBytes, text, reason)) {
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

std::unique_ptr<FileLock> BankStore::lockOpenMarker(LockMode mode, LockFile ifMissing,
                                                    Deadline deadline, std::string* why) {
  // No store, no folder yet, or no marker in it: nobody has the device open.
  std::string reason;
  const FolderOpen opened = path_.empty() ? FolderOpen::Missing : ensureFolder(false, reason);
  if (opened != FolderOpen::Opened) {
    if (why) *why = opened == FolderOpen::Missing ? std::string() : reason;
    return nullptr;
  }
  if (ifMissing == LockFile::MustExist && !folder_->contains(openMarkerName())) {
    if (why) why->clear();
    return nullptr;
  }
  std::unique_ptr<FileLock> held;
  folder_->lock(openMarkerName(), mode, ifMissing, deadline, held, reason);
  if (!held && why) *why = reason;
  return held;
}

int32_t BankStore::updateReporting(const Change& change, BankState& state, Deadline deadline,
                                   std::string* why) {
  std::string own;
  std::string& reason = why ? *why : own;
  const int32_t code = update(change, state, reason, deadline);
  if (code != 0 && !reason.empty()) reportRefusal(reason);
  return code;
}

int32_t BankStore::update(const Change& change, BankState& state, std::string& why,
                          Deadline deadline) {
  constexpr int32_t failure = bankvox::sf::kAccessNotPermitted;
  if (!openFolder(true, why)) {
    read(state, why);
    return failure;
  }
  std::string reason;
  // The folder's lock keeps writers apart even when someone deletes the
  // lock file; the lock file keeps older versions, which lock only it, out.
  std::unique_ptr<FileLock> folderLock, lock;
  LockWait wait = folder_->lockSelf(deadline, folderLock, reason);
  if (wait == LockWait::Granted)
    wait = folder_->lock(name_ + ".lock", LockMode::Exclusive, LockFile::Create, deadline, lock,
                         reason);
  if (wait != LockWait::Granted) {
    why = reason;
    return wait == LockWait::TimedOut ? bankvox::sf::kDeviceBusy : failure;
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
  folder_->removeStaleTemporaries(name_, kStaleTemporary);
  const std::string text = encodeState(current);
  if (text.size() > kMaxStoreBytes) {
    why = path_ + ": the store would grow to " + std::to_string(text.size()) +
          " bytes, more than the " + std::to_string(kMaxStoreBytes) + " a store may hold; kept";
    state = before;
    return bankvox::sf::kResourceInsufficient;
  }
  if (!folder_->replace(name_, text)) {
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
