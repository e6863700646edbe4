// The bytes a batch file must hold for the command interpreter to read a
// name back as the program wrote it. The interpreter reads a batch file in
// the console's (OEM) code page, while the program's names are in the ANSI
// code page: a name outside ASCII must be written in the OEM one, or its
// restore would name another file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bankvox {

// The name as the batch file must carry it; nothing when the OEM code page
// has no character for one of its characters. ASCII stays as it is.
std::optional<std::string> batchEncoding(std::string_view name);

}  // namespace bankvox
