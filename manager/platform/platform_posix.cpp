#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "manager/platform/platform.h"

namespace sfman {

FileCheck checkReadableFile(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0)
    return errno == EACCES ? FileCheck::NoAccess : FileCheck::Missing;
  if (S_ISDIR(info.st_mode)) return FileCheck::Folder;
  if (!S_ISREG(info.st_mode)) return FileCheck::NotRegular;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == EACCES || errno == EPERM ? FileCheck::NoAccess : FileCheck::Missing;
  close(fd);
  return FileCheck::Readable;
}

bool isAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string parentFolder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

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
  if (!getcwd(here, sizeof here)) return "";
  return parentFolder(resolveAgainst(here, path));
}

bool makePrivateFolder(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  const std::string parent = parentFolder(path);
  if (parent != path && !makePrivateFolder(parent)) return false;
  return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

bool isTrustedFile(const std::string& path, std::string& why) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) {
    if (errno == ENOENT) return true;
    why = std::string("cannot be resolved: ") + std::strerror(errno);
    return false;
  }
  const std::string real = resolved;
  std::free(resolved);
  struct stat info;
  if (stat(real.c_str(), &info) != 0) {
    why = std::string("cannot be checked: ") + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) return true;  // what reads it refuses anything else
  const uid_t user = geteuid();
  const std::string shown = real == path ? "" : " (" + real + ")";
  if (info.st_uid != user && info.st_uid != 0) {
    why = "belongs to another user" + shown;
    return false;
  }
  if (info.st_mode & (S_IWGRP | S_IWOTH)) {
    why = "can be written by group or others" + shown;
    return false;
  }
  const bool usersOwn = info.st_uid == user;
  for (std::string folder = parentFolder(real);; folder = parentFolder(folder)) {
    if (stat(folder.c_str(), &info) != 0) {
      why = "folder " + folder + " cannot be checked";
      return false;
    }
    if (info.st_uid != user && info.st_uid != 0) {
      why = "folder " + folder + " belongs to another user";
      return false;
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) && !((info.st_mode & S_ISVTX) && usersOwn)) {
      why = "folder " + folder + " can be written by others" +
            ((info.st_mode & S_ISVTX) ? " (sticky, but the file is not the user's own)" : "");
      return false;
    }
    if (folder == "/") return true;
  }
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
  if (!user.empty() && stat(user.c_str(), &info) == 0) return user;
  if (stat("/etc/sfman/devices.toml", &info) == 0) return "/etc/sfman/devices.toml";
  return "";
}

bool programInstalled(const std::string& name) {
  const std::string path = environment("PATH");
  for (size_t at = 0; at <= path.size();) {
    const size_t end = std::min(path.find(':', at), path.size());
    const std::string folder = path.substr(at, end - at);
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
  void* ours = dlopen(self.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  if (!ours) return false;
  dlclose(ours);
  return ours == handle;
}

std::string otherBitnessManagerPath() { return ""; }

std::string systemManagerPath() {
  const std::string folder = environment("SFMAN_SYSTEM_DIR");
  if (!isAbsolutePath(folder)) return "";
  const std::string path = resolveAgainst(folder, "libsfman32.so");
  return checkReadableFile(path) == FileCheck::Readable ? path : "";
}

uint64_t physicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || size <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size);
}

}  // namespace sfman
