#include "commands/file_replace.h"

#include <utility>

namespace bankvox {

ReplacingFile::ReplacingFile(std::string target)
    : target_(std::move(target)), temporary_(target_ + ".bankvox-new") {}

ReplacingFile::~ReplacingFile() { discard(); }

bool ReplacingFile::open() {
  // Binary mode: the line ends are written as CR LF by the caller on every
  // platform.
  file_ = std::fopen(temporary_.c_str(), "wb");
  return file_ != nullptr;
}

void ReplacingFile::write(std::string_view bytes) {
  if (!file_ || failed_) return;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) failed_ = true;
}

bool ReplacingFile::commit() {
  if (!file_) return false;
  bool ok = !failed_ && std::fflush(file_) == 0 && syncFile(file_);
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  if (ok && replaceFile(temporary_, target_)) return true;
  std::remove(temporary_.c_str());
  return false;
}

void ReplacingFile::discard() {
  if (!file_) return;
  std::fclose(file_);
  file_ = nullptr;
  std::remove(temporary_.c_str());
}

}  // namespace bankvox
