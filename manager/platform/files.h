// Files and paths as the manager library needs them: checks, path pieces,
// private folders and bounded whole-file reads.
#pragma once

#include <cstdint>
#include <string>

namespace sfman {

enum class FileCheck { Readable, Missing, Folder, NotRegular, NoAccess };
FileCheck checkReadableFile(const std::string& path);

bool isAbsolutePath(const std::string& path);
std::string parentFolder(const std::string& path);
std::string baseName(const std::string& path);
// `path` taken against `folder` when it is relative; as it is otherwise.
std::string resolveAgainst(const std::string& folder, const std::string& path);
// The absolute folder that holds the file `path`; empty when unknown.
std::string absoluteParentFolder(const std::string& path);

// Creates the folder and its missing parents, readable by the owner only.
bool makePrivateFolder(const std::string& path);

enum class ReadStatus { Ok, Missing, Failed };
// Reads a regular file of at most `limit` bytes whole. Anything else (a
// folder, a device, a FIFO, a larger file) fails with `why` at once, so that
// no such file can block a run or fill its memory.
ReadStatus readRegularFile(const std::string& path, uint64_t limit, std::string& content,
                           std::string& why);

}  // namespace sfman
