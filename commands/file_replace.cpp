#include "commands/file_replace.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <utility>

#include "base/fresh_file.h"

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

std::FILE* createFileBeside(const std::string& target, bool executable, std::string& temporary) {
  const int fd = createFresh(kPathNames, target, kTemporaryStem,
                             executable ? FreshMode::Executable : FreshMode::Shared, temporary);
  if (fd < 0) return nullptr;
  std::FILE* file = writeStream(fd);
  if (!file) removeName(kPathNames, temporary);
  return file;
}

bool replaceFile(const std::string& from, const std::string& to) {
  return moveOver(kPathNames, from, to);
}

bool syncFile(std::FILE* file) { return flushToDisk(file); }

bool removeFile(const std::string& path) { return removeName(kPathNames, path); }

void removeStaleTemporaries(const std::string& target) {
  removeStale(kPathNames, target, kTemporaryStem, std::chrono::seconds(60));
}

namespace {

std::string journalOf(const std::string& first) { return first + ".bankvox-pair"; }

// A finished file's name as the journal keeps it: its suffix after the
// target's name, ".bankvox-" and six hexadecimal digits.
bool isSuffix(const std::string& suffix) {
  static const std::string kStem = kTemporaryStem;
  if (suffix.size() != kStem.size() + 6 || suffix.compare(0, kStem.size(), kStem) != 0)
    return false;
  for (size_t i = kStem.size(); i < suffix.size(); ++i) {
    const char c = suffix[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

bool installPair(ReplacingFile& first, ReplacingFile& second) {
  ReplacingFile journal(journalOf(first.target()));
  if (!journal.open()) return false;
  journal.write(first.temporary().substr(first.target().size()) + "\n" +
                second.temporary().substr(second.target().size()) + "\n");
  if (!journal.finish() || !journal.install()) return false;
  // The second goes first: the first's journal names both until both moved.
  const bool moved = second.install() && first.install();
  removeFile(journalOf(first.target()));
  return moved;
}

void repairPair(const std::string& first, const std::string& second) {
  const std::string journal = journalOf(first);
  if (!isOwnRegularFile(journal)) return;
  std::ifstream in(journal, std::ios::binary);
  std::string firstSuffix, secondSuffix;
  if (std::getline(in, firstSuffix) && std::getline(in, secondSuffix) && isSuffix(firstSuffix) &&
      isSuffix(secondSuffix)) {
    // Both were finished on disk before the journal was written: whichever
    // has not moved yet moves now, the second first as before.
    for (const auto& [target, suffix] :
         {std::pair{second, secondSuffix}, std::pair{first, firstSuffix}})
      if (isOwnRegularFile(target + suffix) && mayReplace(target))
        replaceFile(target + suffix, target);
  }
  in.close();
  removeFile(journal);
}

}  // namespace bankvox
