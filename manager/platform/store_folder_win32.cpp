// Windows has no call that opens a file relative to an open folder, so the
// folder is checked once and its files are then reached by path. An open
// lock file cannot be deleted or replaced there (it is opened without
// FILE_SHARE_DELETE), which keeps writers apart all the same.
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "base/fresh_file.h"
#include "manager/platform/store_folder.h"

namespace sfman {

namespace {

// Shared by replaceFileDurably and removeStaleTemporaries: the cleanup finds leftovers only while
// both use the same stem.
constexpr const char* kTemporaryStem = ".new-";

// Writes the content to a fresh temporary beside the target, flushes it and then moves it over the
// target. The flush comes before the move, so the name is never given to content that has not been
// flushed.
bool replaceFileDurably(const std::string& path, const std::string& content) {
  std::string temporary;
  const int fd = bankvox::createFresh(bankvox::kPathNames, path, kTemporaryStem,
                                      bankvox::FreshMode::Private, temporary);
  if (fd < 0) return false;
  // A short write counts as a failure, so a truncated temporary never replaces the file.
  bool ok = _write(fd, content.data(), static_cast<unsigned>(content.size())) ==
                static_cast<int>(content.size()) &&
            bankvox::flushToDisk(fd);
  // The close stands first in the expression so that it runs even after a failed write. A failing
  // close also stops the move.
  ok = _close(fd) == 0 && ok;
  ok = ok && bankvox::moveOver(bankvox::kPathNames, temporary, path);
  if (!ok) bankvox::removeName(bankvox::kPathNames, temporary);
  return ok;
}

// Owns the handle from the moment lockFile has been granted the lock, and gives up both in its
// destructor.
class Win32Lock : public FileLock {
 public:
  explicit Win32Lock(HANDLE file) : file_(file) {}
  ~Win32Lock() override {
    OVERLAPPED whole = {};
    // The range must be the one lockFile locked: offset 0 and the full 64-bit length. Unlocking
    // before the close frees waiters at once, as Windows does not promise when a close alone
    // releases a lock.
    UnlockFileEx(file_, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(file_);
  }

 private:
  HANDLE file_;
};

LockWait lockFile(const std::string& path, LockMode mode, Deadline deadline,
                  std::unique_ptr<FileLock>& held, std::string& why) {
  // Without FILE_SHARE_DELETE nobody can delete or replace the file while
  // it is open, so the lock always guards the file at the path. A reparse
  // point is opened as itself, never followed.
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    why = path + ": cannot be opened";
    return LockWait::Refused;
  }
  BY_HANDLE_FILE_INFORMATION info;
  // As a reparse point is opened as itself, these attributes are the link's own and not its
  // target's, which is how a link is recognised here.
  if (!GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
    CloseHandle(file);
    why = path + ": not a regular file";
    return LockWait::Refused;
  }
  // Without the immediate failure LockFileEx would block on this handle, and the loop could not
  // watch the deadline.
  DWORD flags =
      (mode == LockMode::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY;
  for (;;) {
    OVERLAPPED whole = {};
    // The range may reach past the end of the file, so an empty lock file can be locked. Once
    // granted, the handle belongs to the lock object and must not be closed here.
    if (LockFileEx(file, flags, 0, MAXDWORD, MAXDWORD, &whole)) {
      held = std::make_unique<Win32Lock>(file);
      return LockWait::Granted;
    }
    // Checked after the attempt, so a deadline already past still gets one try. Otherwise the lock
    // is asked for again after a pause of about 5 ms, in no order among waiters.
    if (std::chrono::steady_clock::now() >= deadline) break;
    Sleep(5);
  }
  CloseHandle(file);
  why = path + ": held by another process past the deadline";
  return LockWait::TimedOut;
}

// Keeps the path and no handle, so each operation looks the folder up anew by name.
class PathFolder : public StoreFolder {
 public:
  explicit PathFolder(std::string path) : StoreFolder(std::move(path)) {}

  ReadStatus read(const std::string& name, uint64_t limit, std::string& content,
                  std::string& why) override {
    return readRegularFile(file(name), limit, content, why);
  }
  bool replace(const std::string& name, const std::string& content) override {
    return replaceFileDurably(file(name), content);
  }
  LockWait lock(const std::string& name, LockMode mode, LockFile ifMissing, Deadline deadline,
                std::unique_ptr<FileLock>& held, std::string& why) override {
    // lockFile creates a missing file through OPEN_ALWAYS, so MustExist has to be settled before
    // it is called.
    if (ifMissing == LockFile::MustExist && !contains(name)) {
      why = file(name) + ": missing";
      return LockWait::Refused;
    }
    return lockFile(file(name), mode, deadline, held, why);
  }
  // A lock file that is open cannot be deleted here, so the lock file alone
  // keeps writers apart and the folder needs no lock of its own.
  LockWait lockSelf(Deadline, std::unique_ptr<FileLock>& held, std::string&) override {
    // A plain FileLock holds nothing, but gives the caller an object just as a granted lock does.
    held = std::make_unique<FileLock>();
    return LockWait::Granted;
  }
  // True for a folder or a link of that name too, as only the attributes are asked for.
  bool contains(const std::string& name) override {
    return GetFileAttributesA(file(name).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  void removeStaleTemporaries(const std::string& name, std::chrono::seconds age) override {
    bankvox::removeStale(bankvox::kPathNames, file(name), kTemporaryStem, age);
  }

 private:
  // "C:\s" and "a.lock" give "C:\s\a.lock". An absolute name would come back unchanged and leave
  // the folder, so names must be relative.
  std::string file(const std::string& name) const { return resolveAgainst(path(), name); }
};

}  // namespace

ReadStatus readRegularFile(const std::string& path, uint64_t limit, std::string& content,
                           std::string& why) {
  // Sharing delete access lets another process rename or delete the file during the read, so a
  // reader does not stand in the way of a replace.
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return ReadStatus::Missing;
    why = "cannot be opened (error " + std::to_string(error) + ")";
    return ReadStatus::Failed;
  }
  LARGE_INTEGER size;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
    CloseHandle(file);
    why = "not a regular file";
    return ReadStatus::Failed;
  }
  // A file of exactly limit bytes is accepted; with a limit of 100, only 101 bytes or more are
  // refused.
  if (static_cast<uint64_t>(size.QuadPart) > limit) {
    CloseHandle(file);
    why = "larger than " + std::to_string(limit) + " bytes";
    return ReadStatus::Failed;
  }
  content.clear();
  char buffer[65536];
  DWORD got = 0;
  bool ok = true;
  // A successful read of 0 bytes is the end of the file and leaves ok true, while a failed read
  // ends the loop with ok false.
  while ((ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr) != 0) && got > 0) {
    content.append(buffer, got);
    if (content.size() > limit) {
      ok = false;
      break;
    }
  }
  CloseHandle(file);
  // The size of content tells the two failures apart: above the limit the file grew during the
  // read, otherwise ReadFile failed.
  if (!ok)
    why = content.size() > limit ? "larger than " + std::to_string(limit) + " bytes"
                                 : std::string("cannot be read");
  return ok ? ReadStatus::Ok : ReadStatus::Failed;
}

// Creation comes before the checks, so a folder just made passes through them as well. The output
// folder is set only when the result is Opened.
FolderOpen openStoreFolder(const std::string& path, bool create,
                           std::unique_ptr<StoreFolder>& folder, std::string& why) {
  if (create && !makePrivateFolder(path)) {
    why = "folder " + path + " cannot be created";
    return FolderOpen::Refused;
  }
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    why = "folder " + path + " is missing";
    return FolderOpen::Missing;
  }
  // GetFileAttributesA describes a link itself and not its target, so a junction to a real folder
  // shows both bits and is refused.
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    why = path + " is not a folder (a junction or link is never followed)";
    return FolderOpen::Refused;
  }
  folder = std::make_unique<PathFolder>(path);
  return FolderOpen::Opened;
}

}  // namespace sfman
