// Where a path splits into its folder and its file name, by the rule of
// the system the path belongs to. A restore script's paths are Linux paths
// on every system; a Windows path takes either slash.
#pragma once

#include <cstddef>
#include <string_view>

namespace bankvox {

enum class PathRule { Posix, Windows };

// The position of the last separator ('/'; on Windows also '\\'), or npos.
size_t lastSeparator(std::string_view path, PathRule rule);

// What follows the last separator: the whole path when there is none.
std::string_view fileNameOf(std::string_view path, PathRule rule);

// Up to and including the last separator: empty when there is none.
std::string_view folderOf(std::string_view path, PathRule rule);

}  // namespace bankvox
