// A path split into drive, folder, name and extension, as the C runtime
// splits one.
#include "commands/path_split.h"

namespace bankvox {

namespace {
constexpr size_t kMaxPiece = 255;

std::string cut(std::string_view piece) { return std::string(piece.substr(0, kMaxPiece)); }

bool isSeparator(char c) { return c == '\\' || c == '/'; }
}  // namespace

PathPieces splitPath(std::string_view path) {
  PathPieces pieces;
  if (path.size() >= 2 && path[1] == ':') {
    pieces.drive = std::string(path.substr(0, 2));
    path.remove_prefix(2);
  }
  // Double-byte code pages are not ours: on POSIX and in the C locale every
  // byte stands for itself.
  size_t nameStart = 0;
  for (size_t i = 0; i < path.size(); ++i)
    if (isSeparator(path[i])) nameStart = i + 1;
  pieces.directory = cut(path.substr(0, nameStart));
  const std::string_view name = path.substr(nameStart);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    pieces.baseName = cut(name);
  } else {
    pieces.baseName = cut(name.substr(0, dot));
    pieces.extension = cut(name.substr(dot));
  }
  return pieces;
}

std::string joinPath(const PathPieces& pieces) {
  std::string path;
  if (!pieces.drive.empty()) {
    path += pieces.drive[0];
    path += ':';
  }
  path += pieces.directory;
  if (!pieces.directory.empty() && !isSeparator(pieces.directory.back())) path += '\\';
  path += pieces.baseName;
  path += pieces.extension;
  return path;
}

bool hasExtension(std::string_view path) { return !splitPath(path).extension.empty(); }

}  // namespace bankvox
