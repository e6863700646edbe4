// Files trusted to name code, where ownership is the system's own
// business: opened once and kept open.
#include <windows.h>

#include <memory>
#include <utility>

#include "manager/platform/trusted_file.h"

namespace sfman {

// The owner and access list of a file are not checked here (see the
// README): the user's profile folders and the system folder are closed to
// other users by Windows itself.
namespace {
class PathFile : public TrustedFile {
 public:
  explicit PathFile(std::string path) : path_(std::move(path)) {}
  std::string openedPath() const override { return path_; }

 private:
  std::string path_;
};
}  // namespace

std::unique_ptr<TrustedFile> openTrustedFile(const std::string& path, std::string& why) {
  why.clear();
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return nullptr;
  return std::make_unique<PathFile>(path);
}

}  // namespace sfman
