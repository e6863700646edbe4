// Paths that nobody but the user and root can redirect. A path is held when
// every entry the system meets resolving it, each link and what the link
// points at included, stands in a folder that is the user's or root's and
// closed to others, or in a sticky folder (such as /tmp) as an entry of the
// user's or root's. No other user can then swap any piece of the path, so
// that what was checked is what is opened, and what is opened stays put.
//
// Only on systems with file owners and folder descriptors (POSIX): Windows
// callers keep to their own checks.
#pragma once

#include <optional>
#include <string>

namespace bankvox {

enum class HeldKind {
  File,           // opened to read, without blocking on a FIFO
  Folder,         // opened as a folder, its links followed
  FolderNotLink,  // the same, but the folder itself may not be a link
};
enum class HeldOpen { Opened, Missing, Refused };

// Resolves `path` (a relative one against the current folder) one entry at
// a time and never lets the system follow a link: each link met is checked
// where it stands, then followed by hand (at most 40, as the system does).
// The last entry is opened as `kind` says, its descriptor in `descriptor`.
// Missing when an entry on the way does not exist; Refused with `why`
// naming the folder that does not hold, or what failed. Whether the last
// entry itself is fit (its owner, its mode) is the caller's to judge.
HeldOpen openHeld(const std::string& path, HeldKind kind, int& descriptor, std::string& why);

// The current folder's path as the system gives it (any length); none
// when it cannot be found.
std::optional<std::string> currentFolder();

}  // namespace bankvox
