// What the manager library needs of the operating system, behind one
// OS-free interface: file checks, private folders, the trust of files that
// name code, and the default locations of its files. A store's folder, its
// locks and its durable writes are in store_folder.h.
#pragma once

#include <chrono>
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
// Reads a regular file of at most `limit` bytes whole. Anything else (a
// folder, a device, a FIFO, a larger file) fails with `why` at once, so that
// no such file can block a run or fill its memory.
ReadStatus readRegularFile(const std::string& path, uint64_t limit, std::string& content,
                           std::string& why);

// An advisory lock on a file of its own, held while the object lives.
class FileLock {
 public:
  virtual ~FileLock() = default;
};
using Deadline = std::chrono::steady_clock::time_point;
// How a wait for a lock ended: only a wait that timed out may be tried
// again by a caller with time left.
enum class LockWait { Granted, TimedOut, Refused };
// A file that names code or is code, opened once and checked as it was
// opened, the way ssh trusts its own files: it belongs to the user or to
// root and can be written by neither group nor others, and so can every
// folder of its real path and of the path as given up to the root (a
// sticky folder such as /tmp passes only for an entry of the user's or
// root's), so that a link in a folder that another user can write is
// refused as a file of theirs is. Read or load it through openedPath(),
// which names the very file that was checked.
class TrustedFile {
 public:
  virtual ~TrustedFile() = default;
  // On Linux /proc/self/fd/N; elsewhere the path itself.
  virtual std::string openedPath() const = 0;
};
// Null with `why` when the file is refused; null with `why` empty when
// there is no such file. A file that is no regular file is handed back
// unchecked: reading it fails on its own.
std::unique_ptr<TrustedFile> openTrustedFile(const std::string& path, std::string& why);

// The devices file where SFMAN_CONFIG names none: the user's, else the
// system's. Empty when none exists.
std::string defaultConfigFilePath();
// Where the stores live by default: in the user's home, which comes from
// the password database when HOME is not set. Empty when there is none.
std::string stateFolder();
// Where the user's own devices file goes, whether it is there or not; empty
// without a home folder.
std::string userConfigFilePath();
// Whether a program is installed: on the PATH, or (on Linux) as a systemd
// user unit of its name. Nothing is run or connected to.
bool programInstalled(const std::string& name);

// Whether a loaded library is this very manager library: loading a file
// that is already loaded hands back the same handle.
bool isOwnLibrary(void* handle);
// Where a system's own manager library would be: SFMAN_SYSTEM_DIR when set;
// else on Windows SFMAN32.DLL in the system folder of the library's own
// bitness, and nowhere on other systems. Empty when there is none.
std::string systemManagerPath();
// A system manager library that only a program of the other bitness can
// load: on 64-bit Windows, a sound card's 32-bit SFMAN32.DLL in SysWOW64.
// Empty when there is none.
std::string otherBitnessManagerPath();

uint64_t physicalMemoryBytes();
// Whether the texts the manager hands out are UTF-8 (else the bytes of the
// system's 8-bit code page).
bool platformTextIsUtf8();
std::string environment(const char* name);
bool standardErrorIsTerminal();

}  // namespace sfman
