// What the manager library needs of the operating system, behind one
// OS-free interface: file checks, private folders, durable replacement of a
// file, advisory locks and the default locations of its files.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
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
ReadStatus readWholeFile(const std::string& path, std::string& content);

// Writes "<path>.new" (owner-only), flushes it to disk and renames it over
// the target: a crash leaves the old or the new file. One writer at a time:
// the caller holds the target's lock.
bool replaceFileDurably(const std::string& path, const std::string& content);

// An advisory lock on a file of its own, held while the object lives.
class FileLock {
 public:
  virtual ~FileLock() = default;
};
// Null when the lock file cannot be opened or, without `wait`, when another
// holder conflicts.
std::unique_ptr<FileLock> lockFile(const std::string& path, bool exclusive, bool wait);

// The devices file where SFMAN_CONFIG names none: the user's, else the
// system's. Empty when none exists.
std::string defaultConfigFilePath();
// Where the stores live by default.
std::string stateFolder();

uint64_t physicalMemoryBytes();
// Whether the texts the manager hands out are UTF-8 (else the bytes of the
// system's 8-bit code page).
bool platformTextIsUtf8();
std::string environment(const char* name);

}  // namespace sfman
