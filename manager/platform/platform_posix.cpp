/*
 * Answers the manager's questions about files, folders, default locations and the machine with
 * POSIX calls. The path functions work on the text alone, and the rest build on them: creating a
 * private folder and checking a trusted file both climb with parentFolder() until they reach an
 * end. A trusted file is opened first and then judged through its descriptor, which the returned
 * object keeps open for the reader. The default locations are worked out from the environment anew
 * at each call, so nothing is cached or shared between calls.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "manager/platform/platform.h"

namespace sfman {

// The type is settled before the open, because opening a FIFO for reading would wait for a writer.
FileCheck checkReadableFile(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0)
    return errno == EACCES ? FileCheck::NoAccess : FileCheck::Missing;
  if (S_ISDIR(info.st_mode)) return FileCheck::Folder;
  if (!S_ISREG(info.st_mode)) return FileCheck::NotRegular;
  // Opening the file lets the system itself decide on access, instead of judging the mode bits
  // here.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == EACCES || errno == EPERM ? FileCheck::NoAccess : FileCheck::Missing;
  close(fd);
  return FileCheck::Readable;
}

bool isAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

// "/a" gives "/", "a" gives ".", and "/" gives itself. The climbing functions below rely on "/"
// and "." as the points where they end.
std::string parentFolder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A path that ends in a slash gives an empty name.
std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string resolveAgainst(const std::string& folder, const std::string& path) {
  if (isAbsolutePath(path) || folder.empty()) return path;
  return folder.back() == '/' ? folder + path : folder + "/" + path;
}

std::string absoluteParentFolder(const std::string& path) {
  if (isAbsolutePath(path)) return parentFolder(path);
  char here[4096];
  // Fails when the current folder is gone or its path is too long for the buffer.
  if (!getcwd(here, sizeof here)) return "";
  return parentFolder(resolveAgainst(here, path));
}

// Climbs until it meets something that exists, then creates the missing folders on the way back
// down. Only the new folders get mode 0700; one that is already there keeps its own mode.
bool makePrivateFolder(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  const std::string parent = parentFolder(path);
  if (parent != path && !makePrivateFolder(parent)) return false;
  // EEXIST means that another process created it after the stat above.
  return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

namespace {

// Whether nobody but the user and root can change what `folder`'s entry
// `child` is: the folder is theirs and closed to others, or sticky and the
// entry theirs.
bool folderHolds(const std::string& folder, const std::string& child, std::string& why) {
  // stat follows a link, so it is the real folder that is judged.
  struct stat info;
  if (stat(folder.c_str(), &info) != 0) {
    why = "folder " + folder + " cannot be checked";
    return false;
  }
  const uid_t user = geteuid();
  if (info.st_uid != user && info.st_uid != 0) {
    why = "folder " + folder + " belongs to another user";
    return false;
  }
  // With neither group nor others able to write, only the owner and root can change entries, and
  // the owner has just been checked.
  if (!(info.st_mode & (S_IWGRP | S_IWOTH))) return true;
  struct stat entry;
  const std::string path = folder == "/" ? "/" + child : folder + "/" + child;
  // In a sticky folder only the owner of an entry, the owner of the folder or root can rename or
  // delete it. lstat looks at the entry itself, since a link is what could be replaced, not its
  // target.
  if ((info.st_mode & S_ISVTX) && lstat(path.c_str(), &entry) == 0 &&
      (entry.st_uid == user || entry.st_uid == 0))
    return true;
  why = "folder " + folder + " can be written by others" +
        ((info.st_mode & S_ISVTX) ? " (sticky, but the file is not the user's own)" : "");
  return false;
}

// Every folder from `path`'s up to the root, taken as written.
bool foldersHold(const std::string& path, std::string& why) {
  std::string child = path;
  // For "/opt/sf/x.so" this checks "/opt/sf" with x.so, "/opt" with sf and "/" with opt. A
  // relative path ends at "." instead.
  for (std::string folder = parentFolder(path);; folder = parentFolder(folder)) {
    if (!folderHolds(folder, baseName(child), why)) return false;
    if (folder == "/" || folder == ".") return true;
    child = folder;
  }
}

// Owns the descriptor. The path it hands out is valid only while the object lives, so it must be
// kept until the file has been read or loaded.
class PosixTrustedFile : public TrustedFile {
 public:
  explicit PosixTrustedFile(int fd) : fd_(fd) {}
  ~PosixTrustedFile() override { close(fd_); }
  std::string openedPath() const override { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<TrustedFile> openTrustedFile(const std::string& given, std::string& why) {
  why.clear();
  char here[4096];
  // If the current folder cannot be told, the path is used as given.
  const std::string path = isAbsolutePath(given) || !getcwd(here, sizeof here)
                               ? given
                               : resolveAgainst(here, given);
  // Non-blocking, so that a FIFO planted at the path does not hang the open.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    // A missing file leaves `why` empty, which is how the caller tells it from a refused one.
    if (errno != ENOENT) why = std::string("cannot be opened: ") + std::strerror(errno);
    return nullptr;
  }
  // From here on the object owns the descriptor, so each return below that gives null closes it.
  auto file = std::make_unique<PosixTrustedFile>(fd);
  struct stat info;
  // The descriptor is examined, not the path, so the file cannot be exchanged between the check
  // and its use.
  if (fstat(fd, &info) != 0) {
    why = std::string("cannot be checked: ") + std::strerror(errno);
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) return file;  // what reads it refuses anything else
  char resolved[4096];
  // The system's link for the descriptor gives the real path of the open file, with all links
  // resolved. Where /proc is not available this fails and the file is refused.
  const ssize_t length = readlink(file->openedPath().c_str(), resolved, sizeof resolved - 1);
  if (length <= 0 || resolved[0] != '/') {
    why = "cannot be resolved";
    return nullptr;
  }
  const std::string real(resolved, static_cast<size_t>(length));
  // The real path is added to the messages only when it differs from the one asked for.
  const std::string shown = real == path ? "" : " (" + real + ")";
  const uid_t user = geteuid();
  if (info.st_uid != user && info.st_uid != 0) {
    why = "belongs to another user" + shown;
    return nullptr;
  }
  if (info.st_mode & (S_IWGRP | S_IWOTH)) {
    why = "can be written by group or others" + shown;
    return nullptr;
  }
  // Both chains of folders must hold. When no link was followed the two paths are equal, and one
  // pass is enough.
  if (!foldersHold(real, why) || (real != path && !foldersHold(path, why))) return nullptr;
  return file;
}

std::string userConfigFilePath() {
  // The base directory rules ignore a relative XDG_CONFIG_HOME: it would be
  // taken against whatever folder bankvox runs in.
  std::string user = environment("XDG_CONFIG_HOME");
  if (!isAbsolutePath(user)) user.clear();
  if (user.empty() && isAbsolutePath(environment("HOME"))) user = environment("HOME") + "/.config";
  return user.empty() ? "" : user + "/sfman/devices.toml";
}

std::string defaultConfigFilePath() {
  const std::string user = userConfigFilePath();
  struct stat info;
  // Being there is enough: a user's file that cannot be read still goes before the system's.
  if (!user.empty() && stat(user.c_str(), &info) == 0) return user;
  if (stat("/etc/sfman/devices.toml", &info) == 0) return "/etc/sfman/devices.toml";
  return "";
}

bool programInstalled(const std::string& name) {
  const std::string path = environment("PATH");
  for (size_t at = 0; at <= path.size();) {
    // After the last folder find() gives npos, which min() turns into the end of the text. For
    // "/bin:/usr/bin" the parts are 0 to 4 and 5 to 13; `at` then becomes 14 and the loop ends.
    const size_t end = std::min(path.find(':', at), path.size());
    const std::string folder = path.substr(at, end - at);
    // An empty or relative entry of PATH depends on the current folder and is skipped.
    if (isAbsolutePath(folder) && access((folder + "/" + name).c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  struct stat info;
  for (const char* units : {"/usr/lib/systemd/user/", "/etc/systemd/user/"})
    if (stat((units + name + ".service").c_str(), &info) == 0) return true;
  return false;
}

std::string stateFolder() {
  std::string state = environment("XDG_STATE_HOME");
  if (!isAbsolutePath(state)) {  // the base directory rules ignore a relative one
    std::string home = environment("HOME");
    // The password database is asked only when HOME is empty; a relative HOME gives no state
    // folder at all.
    if (home.empty()) {
      // Never a shared folder such as /tmp, where others could plant one.
      if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_dir)
        home = entry->pw_dir;
    }
    if (!isAbsolutePath(home)) return "";
    state = home + "/.local/state";
  }
  return state + "/sfman";
}

bool platformTextIsUtf8() { return true; }

bool standardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool isOwnLibrary(void* handle) {
  Dl_info self;
  if (dladdr(reinterpret_cast<void*>(&isOwnLibrary), &self) == 0 || !self.dli_fname) return false;
  // RTLD_NOLOAD loads nothing: it gives the handle of a library that is already loaded and adds a
  // reference.
  void* ours = dlopen(self.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  if (!ours) return false;
  // Gives that reference back. The library stays loaded, as this code is running from it, and only
  // the handle's value is compared below.
  dlclose(ours);
  return ours == handle;
}

std::string otherBitnessManagerPath() { return ""; }

std::string systemManagerPath() {
  const std::string folder = environment("SFMAN_SYSTEM_DIR");
  // Without an absolute SFMAN_SYSTEM_DIR there is no system manager here, as no standard folder is
  // searched.
  if (!isAbsolutePath(folder)) return "";
  const std::string path = resolveAgainst(folder, "libsfman32.so");
  return checkReadableFile(path) == FileCheck::Readable ? path : "";
}

uint64_t physicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long size = sysconf(_SC_PAGE_SIZE);
  // sysconf gives -1 for a value it does not know, which must not reach the unsigned product.
  if (pages <= 0 || size <= 0) return 0;
  // Widened before multiplying, since the product can exceed a 32-bit long: 4194304 pages of 4096
  // bytes are 17179869184 bytes.
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size);
}

}  // namespace sfman
