// Path splitting and joining the way the C runtime's _splitpath and
// _makepath do it: both separators, a drive designator, and an extension
// that starts at the last dot after the directory.
#pragma once

#include <string>
#include <string_view>

namespace bankvox {

struct PathPieces {
  std::string drive;      // empty, or two characters ending in ':'
  std::string directory;  // up to and including the last separator
  std::string baseName;
  std::string extension;  // with its dot
};

// Each piece but the drive is cut to 255 bytes.
PathPieces splitPath(std::string_view path);

// A non-empty directory that ends in no separator gets a backslash.
std::string joinPath(const PathPieces& pieces);

bool hasExtension(std::string_view path);

}  // namespace bankvox
