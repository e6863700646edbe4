#include <windows.h>

#include "commands/file_replace.h"
#include "commands/shell_text.h"

namespace bankvox {

// The command interpreter runs the batch file; there is no sh to run a script.
bool writesShellScripts() { return false; }

bool isOwnRegularFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

// Who may replace a file is the access list's business here: the rename
// itself fails where the user may not.
bool mayReplace(const std::string&) { return true; }

}  // namespace bankvox
