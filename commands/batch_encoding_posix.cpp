// The batch file's names as they are: no code page to convert into here.
#include "commands/batch_encoding.h"

namespace bankvox {

// No interpreter here reads the batch file in a code page of its own: the
// bytes go as they are, the same as in the shell script beside it.
std::optional<std::string> batchEncoding(std::string_view name) { return std::string(name); }

}  // namespace bankvox
