// Path separators as each system reads them, without asking the file system.
#include "base/path_text.h"

namespace bankvox {

size_t lastSeparator(std::string_view path, PathRule rule) {
  return rule == PathRule::Windows ? path.find_last_of("\\/") : path.rfind('/');
}

std::string_view fileNameOf(std::string_view path, PathRule rule) {
  const size_t slash = lastSeparator(path, rule);
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view folderOf(std::string_view path, PathRule rule) {
  const size_t slash = lastSeparator(path, rule);
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

}  // namespace bankvox
