// Files trusted to name code or to be code.
#pragma once

#include <memory>
#include <string>

namespace sfman {

// A file that names code or is code, opened once and checked as it was
// opened, the way ssh trusts its own files: it belongs to the user or to
// root and can be written by neither group nor others, and it is reached by
// a path that nobody else can redirect: every folder and every link met on
// the way, as the system resolves it, is the user's or root's and closed to
// others (a sticky folder such as /tmp passes only for an entry of the
// user's or root's), so that a link in a folder that another user can write
// is refused as a file of theirs is. Read or load it through openedPath(),
// which names the very file that was checked.
class TrustedFile {
 public:
  virtual ~TrustedFile() = default;
  // On Linux /proc/self/fd/N; elsewhere the path itself.
  virtual std::string openedPath() const = 0;
};
// Null with `why` when the file is refused; null with `why` empty when
// there is no such file. A file that is no regular file is handed back
// unchecked: reading it fails on its own.
std::unique_ptr<TrustedFile> openTrustedFile(const std::string& path, std::string& why);

}  // namespace sfman
