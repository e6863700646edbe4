// Replacements by path, where there are no folder descriptors.
#include <windows.h>

#include "commands/file_replace.h"

namespace bankvox {

// The command interpreter runs the batch file; there is no sh to run a script.
bool writesShellScripts() { return false; }

// Windows has no folder descriptors: every name is the target's path, and
// the access lists of the folders on the way are Windows' own business.
TargetFolder::~TargetFolder() = default;

bool TargetFolder::open(const std::string&, std::string&) { return true; }

std::string TargetFolder::nameOf(const std::string& target) const { return target; }

// Only the batch file is written here: there is no pair to journal.
bool installPair(ReplacingFile& first, ReplacingFile& second, std::string&) {
  return second.install() && first.install();
}

bool repairPair(const TargetFolder&, const std::string&, const std::string&, std::string&) {
  return true;
}

bool isOwnRegularFile(const TargetFolder&, const std::string& name) {
  const DWORD attributes = GetFileAttributesA(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

// Who may replace a file is the access list's business here: the rename
// itself fails where the user may not.
bool mayReplace(const TargetFolder&, const std::string&) { return true; }

}  // namespace bankvox
