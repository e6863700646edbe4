// A bank's file as a full path, the way the batch file must name it.
#include <vector>

#include "base/held_path.h"
#include "commands/full_path.h"

namespace bankvox {

namespace {

// Drops "." segments and lets ".." take back the segment before it, without
// asking the file system, as the Windows resolution does.
std::string normalise(const std::string& absolute) {
  std::vector<std::string> segments;
  size_t start = 1;
  while (start <= absolute.size()) {
    size_t end = absolute.find('/', start);
    if (end == std::string::npos) end = absolute.size();
    const std::string segment = absolute.substr(start, end - start);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string result;
  for (const std::string& segment : segments) result += "/" + segment;
  if (result.empty() || absolute.back() == '/') result += "/";
  return result;
}

}  // namespace

std::optional<std::string> fullPath(const std::string& name) {
  if (name.empty()) return std::nullopt;
  std::string absolute = name;
  if (name.front() != '/') {
    const std::optional<std::string> cwd = currentFolder();
    if (!cwd) return std::nullopt;
    absolute = *cwd + "/" + name;
  }
  std::string result = normalise(absolute);
  if (result.size() >= kMaxPathBuffer) return std::nullopt;
  return result;
}

}  // namespace bankvox
