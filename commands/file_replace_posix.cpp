// Replacements within the target's opened folder, and a pair of files
// put in place together through a journal.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/held_path.h"
#include "base/path_text.h"
#include "commands/file_replace.h"

namespace bankvox {

bool writesShellScripts() { return true; }

TargetFolder::~TargetFolder() {
  if (handle_ != kPathNames) close(handle_);
}

bool TargetFolder::open(const std::string& target, std::string& why) {
  const std::string_view named = folderOf(target, PathRule::Posix);
  const std::string folder = named.empty() ? std::string(".") : std::string(named);
  int fd = -1;
  switch (openHeld(folder, HeldKind::Folder, fd, why)) {
    case HeldOpen::Missing:
      why = "no such folder";
      return false;
    case HeldOpen::Refused:
      return false;
    case HeldOpen::Opened:
      break;
  }
  if (handle_ != kPathNames) close(handle_);
  handle_ = fd;
  return true;
}

std::string TargetFolder::nameOf(const std::string& target) const {
  return handle_ == kPathNames ? target : std::string(fileNameOf(target, PathRule::Posix));
}

namespace {

int at(const TargetFolder& folder) {
  return folder.handle() == kPathNames ? AT_FDCWD : folder.handle();
}

// Two suffixes of 15 bytes and their line ends, with room to spare: a
// journal is never read further.
constexpr size_t kJournalBytes = 64;
// A live run holds the journal for two renames; this only bounds a wait
// for one that hangs.
constexpr auto kJournalWait = std::chrono::seconds(60);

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

// The journal of a pair, locked: while it is held, the file that has the
// journal's name is this one, and no other run moves either file.
class HeldJournal {
 public:
  HeldJournal(const TargetFolder& folder, const std::string& first)
      : folder_(folder), name_(folder.nameOf(first) + kJournalSuffix) {}
  ~HeldJournal() {
    if (fd_ >= 0) close(fd_);
  }
  HeldJournal(const HeldJournal&) = delete;
  HeldJournal& operator=(const HeldJournal&) = delete;

  enum class Take { Held, None, Refused };

  // Opens (with `create`, makes) and locks the journal; None when there is
  // none to take.
  Take take(bool create, std::string& why) {
    const auto deadline = std::chrono::steady_clock::now() + kJournalWait;
    for (;;) {
      constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
      const int fd = openat(at(folder_), name_.c_str(), kFlags | (create ? O_CREAT : 0), 0600);
      if (fd < 0) {
        if (errno == ENOENT && !create) return Take::None;
        why = errno == ELOOP ? std::string("a link, never followed")
                             : std::string("cannot be opened: ") + std::strerror(errno);
        return Take::Refused;
      }
      struct stat locked;
      if (fstat(fd, &locked) != 0 || !S_ISREG(locked.st_mode) || locked.st_uid != geteuid()) {
        close(fd);
        why = "not a regular file of this user";
        return Take::Refused;
      }
      while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR && errno != EWOULDBLOCK) {
          close(fd);
          why = std::string("cannot be locked: ") + std::strerror(errno);
          return Take::Refused;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
          close(fd);
          why = "held by another run past a minute";
          return Take::Refused;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      // The run that held it may have removed it meanwhile: a lock on a
      // file without the name guards nothing.
      struct stat now;
      if (fstatat(at(folder_), name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
          now.st_dev == locked.st_dev && now.st_ino == locked.st_ino) {
        fd_ = fd;
        return Take::Held;
      }
      close(fd);
    }
  }

  // What a run that died holding the journal had written, read no further
  // than a journal can hold.
  std::string content() const {
    char buffer[kJournalBytes];
    const ssize_t n = pread(fd_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }

  bool write(const std::string& text) {
    if (ftruncate(fd_, 0) != 0) return false;
    if (pwrite(fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) return false;
    // The journal's name must be on the disk before the first rename.
    return fsync(fd_) == 0 && (folder_.handle() == kPathNames || fsync(folder_.handle()) == 0);
  }

  // Removes the journal while it is still locked, so that no run takes it
  // for one that a killed run left.
  void remove() {
    unlinkat(at(folder_), name_.c_str(), 0);
    close(fd_);
    fd_ = -1;
  }

 private:
  const TargetFolder& folder_;
  std::string name_;
  int fd_ = -1;
};

// Completes the pair that the held journal names: both were finished on
// disk before it was written, and whichever has not moved yet moves now,
// the second first as before.
void completeWhatItNames(const HeldJournal& journal, const TargetFolder& folder,
                         const std::string& first, const std::string& second) {
  const std::string text = journal.content();
  const size_t end = text.find('\n');
  const size_t end2 = end == std::string::npos ? end : text.find('\n', end + 1);
  if (end2 == std::string::npos) return;
  const std::string firstSuffix = text.substr(0, end);
  const std::string secondSuffix = text.substr(end + 1, end2 - end - 1);
  if (!isSuffix(firstSuffix) || !isSuffix(secondSuffix)) return;
  for (const auto& [target, suffix] :
       {std::pair{second, secondSuffix}, std::pair{first, firstSuffix}}) {
    const std::string name = folder.nameOf(target);
    if (isOwnRegularFile(folder, name + suffix) && mayReplace(folder, name))
      moveOver(folder.handle(), name + suffix, name);
  }
}

}  // namespace

bool installPair(ReplacingFile& first, ReplacingFile& second, std::string& why) {
  HeldJournal journal(first.folder(), first.target());
  if (journal.take(true, why) != HeldJournal::Take::Held) return false;
  // A journal that a run left after this one repaired its pair is
  // completed too, before this pair replaces it.
  completeWhatItNames(journal, first.folder(), first.target(), second.target());
  if (!journal.write(first.temporary().substr(first.name().size()) + "\n" +
                     second.temporary().substr(second.name().size()) + "\n")) {
    journal.remove();
    why = "the journal cannot be written";
    return false;
  }
  // The second goes first: the first's journal names both until both moved.
  const bool moved = second.install() && first.install();
  journal.remove();
  return moved;
}

bool repairPair(const TargetFolder& folder, const std::string& first, const std::string& second,
                std::string& why) {
  HeldJournal journal(folder, first);
  switch (journal.take(false, why)) {
    case HeldJournal::Take::None:
      return true;
    case HeldJournal::Take::Refused:
      return false;
    case HeldJournal::Take::Held:
      break;
  }
  completeWhatItNames(journal, folder, first, second);
  journal.remove();
  return true;
}

bool isOwnRegularFile(const TargetFolder& folder, const std::string& name) {
  struct stat info;
  return fstatat(at(folder), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(info.st_mode) && info.st_uid == geteuid();
}

bool mayReplace(const TargetFolder& folder, const std::string& name) {
  struct stat info;
  if (fstatat(at(folder), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  // Another user's link is theirs to keep: in a sticky folder it could not
  // be replaced, and the other restore file would already have moved.
  return (S_ISLNK(info.st_mode) || S_ISREG(info.st_mode)) && info.st_uid == geteuid();
}

}  // namespace bankvox
