#include "commands/file_replace.h"

#include <utility>

namespace bankvox {

ReplacingFile::ReplacingFile(std::string target, bool executable)
    : target_(std::move(target)), executable_(executable) {}

ReplacingFile::~ReplacingFile() { discard(); }

bool ReplacingFile::open() {
  removeStaleTemporaries(target_);
  // Binary mode: the line ends are written by the caller on every platform.
  file_ = createFileBeside(target_, executable_, temporary_);
  return file_ != nullptr;
}

void ReplacingFile::write(std::string_view bytes) {
  if (!file_ || failed_) return;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) failed_ = true;
}

bool ReplacingFile::finish() {
  if (!file_) return false;
  bool ok = !failed_ && std::fflush(file_) == 0 && syncFile(file_);
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  if (ok && mayReplace(target_)) return finished_ = true;
  removeFile(temporary_);
  return false;
}

bool ReplacingFile::install() {
  if (!finished_) return false;
  finished_ = false;
  if (replaceFile(temporary_, target_)) return true;
  removeFile(temporary_);
  return false;
}

void ReplacingFile::discard() {
  if (finished_) {
    finished_ = false;
    removeFile(temporary_);
  }
  if (!file_) return;
  std::fclose(file_);
  file_ = nullptr;
  removeFile(temporary_);
}

}  // namespace bankvox
