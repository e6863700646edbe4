// A path walked one entry at a time from the root, each folder and link
// judged where it stands: nobody else can turn it elsewhere midway.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

#include "base/held_path.h"

namespace bankvox {

namespace {

constexpr int kMaxLinks = 40;
#ifdef O_PATH
// A folder that may be searched but not read (0711) can still be walked.
constexpr int kWalkFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int kWalkFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif

bool isTrustedOwner(uid_t owner) { return owner == geteuid() || owner == 0; }

// The pieces of a path that move the walk: empty ones and "." do not.
void prependPieces(const std::string& path, std::deque<std::string>& pieces) {
  std::vector<std::string> found;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string piece = path.substr(start, end - start);
    if (!piece.empty() && piece != ".") found.push_back(std::move(piece));
    start = end + 1;
  }
  pieces.insert(pieces.begin(), found.begin(), found.end());
}

// The folders walked so far, from the root: each one entered through an
// entry that held, so none of them can be moved by another user.
class Walk {
 public:
  ~Walk() {
    for (int fd : folders_) close(fd);
  }
  bool start() {
    const int root = open("/", kWalkFlags);
    if (root < 0) return false;
    folders_.push_back(root);
    return true;
  }
  int current() const { return folders_.back(); }
  std::string shown() const {
    std::string text;
    for (const std::string& name : names_) text += "/" + name;
    return text.empty() ? "/" : text;
  }
  void backToRoot() {
    while (folders_.size() > 1) up();
  }
  void up() {
    if (folders_.size() == 1) return;  // the root's parent is the root
    close(folders_.back());
    folders_.pop_back();
    names_.pop_back();
  }
  void enter(int fd, const std::string& name) {
    folders_.push_back(fd);
    names_.push_back(name);
  }

 private:
  std::vector<int> folders_;
  std::vector<std::string> names_;
};

// Whether nobody but the user and root can change what the current
// folder's entry is.
bool holds(const Walk& walk, const struct stat& entry, std::string& why) {
  struct stat folder;
  if (fstat(walk.current(), &folder) != 0) {
    why = "folder " + walk.shown() + " cannot be checked";
    return false;
  }
  if (!isTrustedOwner(folder.st_uid)) {
    why = "folder " + walk.shown() + " belongs to another user";
    return false;
  }
  if (!(folder.st_mode & (S_IWGRP | S_IWOTH))) return true;
  const bool sticky = folder.st_mode & S_ISVTX;
  if (sticky && isTrustedOwner(entry.st_uid)) return true;
  why = "folder " + walk.shown() + " can be written by others" +
        (sticky ? " (sticky, but the file is not the user's own)" : "");
  return false;
}

// Puts what the link `name` of the current folder points at in front of
// the pieces still to walk, from the root when it is absolute.
bool followLink(Walk& walk, const std::string& name, const struct stat& entry,
                std::deque<std::string>& pieces, std::string& why) {
  std::vector<char> target(static_cast<size_t>(entry.st_size) + 2);
  const ssize_t length = readlinkat(walk.current(), name.c_str(), target.data(), target.size());
  if (length <= 0 || static_cast<size_t>(length) >= target.size()) {
    why = "a link in " + walk.shown() + " cannot be read";
    return false;
  }
  const std::string to(target.data(), static_cast<size_t>(length));
  if (to[0] == '/') walk.backToRoot();
  prependPieces(to, pieces);
  return true;
}

int finalFlags(HeldKind kind) {
  return kind == HeldKind::File ? O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC
                                : O_RDONLY | O_DIRECTORY | O_CLOEXEC;
}

}  // namespace

std::optional<std::string> currentFolder() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

namespace {

// The last piece of the path, a file or folder that is no link, opened as
// the kind asks.
HeldOpen openLast(const Walk& walk, const std::string& piece, HeldKind kind, int& descriptor,
                  std::string& why) {
  const int fd = openat(walk.current(), piece.c_str(), finalFlags(kind) | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT || (errno == ENOTDIR && kind == HeldKind::File)) return HeldOpen::Missing;
    why = std::string(errno == ENOTDIR ? "not a folder" : "cannot be opened: ") +
          (errno == ENOTDIR ? "" : std::strerror(errno));
    return HeldOpen::Refused;
  }
  descriptor = fd;
  return HeldOpen::Opened;
}

// The pieces walked from where `walk` stands, links followed as they
// come, the last one opened as the kind asks.
HeldOpen walkPieces(Walk& walk, std::deque<std::string>& pieces, HeldKind kind, int& descriptor,
                    std::string& why) {
  int links = 0;
  while (!pieces.empty()) {
    const std::string piece = std::move(pieces.front());
    pieces.pop_front();
    if (piece == "..") {
      walk.up();
      continue;
    }
    struct stat entry;
    if (fstatat(walk.current(), piece.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return HeldOpen::Missing;
      why = walk.shown() + ": " + std::strerror(errno);
      return HeldOpen::Refused;
    }
    if (!holds(walk, entry, why)) return HeldOpen::Refused;
    const bool last = pieces.empty();
    if (S_ISLNK(entry.st_mode)) {
      if (last && kind == HeldKind::FolderNotLink) {
        why = "a link, never followed";
        return HeldOpen::Refused;
      }
      if (++links > kMaxLinks) {
        why = "too many links on the way";
        return HeldOpen::Refused;
      }
      if (!followLink(walk, piece, entry, pieces, why)) return HeldOpen::Refused;
      continue;
    }
    if (last) return openLast(walk, piece, kind, descriptor, why);
    if (!S_ISDIR(entry.st_mode)) return HeldOpen::Missing;
    const int fd = openat(walk.current(), piece.c_str(), kWalkFlags);
    if (fd < 0) {
      why = walk.shown() + "/" + piece + ": " + std::strerror(errno);
      return HeldOpen::Refused;
    }
    walk.enter(fd, piece);
  }
  // The path ends in a folder already walked ("/", "a/..").
  const int fd = openat(walk.current(), ".", finalFlags(kind));
  if (fd < 0) {
    why = std::string("cannot be opened: ") + std::strerror(errno);
    return HeldOpen::Refused;
  }
  descriptor = fd;
  return HeldOpen::Opened;
}

}  // namespace

HeldOpen openHeld(const std::string& path, HeldKind kind, int& descriptor, std::string& why) {
  why.clear();
  descriptor = -1;
  std::deque<std::string> pieces;
  prependPieces(path, pieces);
  if (path.empty() || path[0] != '/') {
    const std::optional<std::string> here = currentFolder();
    if (!here) {
      why = "the current folder cannot be found";
      return HeldOpen::Refused;
    }
    prependPieces(*here, pieces);
  }
  Walk walk;
  if (!walk.start()) {
    why = std::string("the root folder cannot be opened: ") + std::strerror(errno);
    return HeldOpen::Refused;
  }
  return walkPieces(walk, pieces, kind, descriptor, why);
}

}  // namespace bankvox
