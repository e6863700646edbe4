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

// How a whole-file read ended (readRegularFile, StoreFolder::read).
enum class ReadStatus { Ok, Missing, Failed };

}  // namespace sfman
