// Files that replace their targets only once they are whole and flushed.
#include "commands/file_replace.h"

#include <chrono>
#include <utility>

namespace bankvox {

// Writes a file under a temporary name in the target's folder and moves it over the target as a
// separate last step. The calls go open, write, finish, install; splitting off install lets
// installPair have two finished files before either moves. A failed write is only remembered, and
// finish reports it. Whatever is not installed is removed again.
ReplacingFile::ReplacingFile(const TargetFolder& folder, std::string target, FileMode mode)
    : folder_(folder), target_(std::move(target)), name_(folder.nameOf(target_)), mode_(mode) {}

ReplacingFile::~ReplacingFile() { discard(); }

bool ReplacingFile::open() {
  removeStale(folder_.handle(), name_, kTemporaryStem, std::chrono::seconds(60));
  const int fd = createFresh(
      folder_.handle(), name_, kTemporaryStem,
      mode_ == FileMode::Executable ? FreshMode::Executable : FreshMode::Shared, temporary_);
  if (fd < 0) return false;
  // Binary mode: the line ends are written by the caller on every platform.
  file_ = writeStream(fd);
  if (!file_) removeName(folder_.handle(), temporary_);
  return file_ != nullptr;
}

void ReplacingFile::write(std::string_view bytes) {
  if (!file_ || failed_) return;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) failed_ = true;
}

bool ReplacingFile::finish() {
  if (!file_) return false;
  bool ok = !failed_ && flushToDisk(file_);
  // fclose stands before ok so that the stream is closed even when a write or the flush failed.
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  if (ok && mayReplace(folder_, name_)) return finished_ = true;
  removeName(folder_.handle(), temporary_);
  return false;
}

bool ReplacingFile::install() {
  if (!finished_) return false;
  // Cleared before the move, so that the destructor does not try to remove the temporary name
  // again.
  finished_ = false;
  if (moveOver(folder_.handle(), temporary_, name_)) return true;
  removeName(folder_.handle(), temporary_);
  return false;
}

void ReplacingFile::discard() {
  if (finished_) {
    finished_ = false;
    removeName(folder_.handle(), temporary_);
  }
  if (!file_) return;
  std::fclose(file_);
  file_ = nullptr;
  removeName(folder_.handle(), temporary_);
}

}  // namespace bankvox
