// Where our files live: the XDG folders, and the library's own file.
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "manager/platform/files.h"
#include "manager/platform/host.h"
#include "manager/platform/locations.h"
#include "manager/platform/store_folder.h"

namespace sfman {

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

bool noteDueThisSession(const std::string& key) {
  const std::string folder = stateFolder();
  if (folder.empty() || !makePrivateFolder(folder)) return true;
  const std::string session = std::to_string(getsid(0));
  const std::string marker = folder + "/noted-" + key;
  std::string seen, why;
  if (readRegularFile(marker, 64, seen, why) == ReadStatus::Ok && seen == session) return false;
  // A link or another user's file there is not written through.
  const int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return true;
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid())
    (void)!write(fd, session.data(), session.size());
  close(fd);
  return true;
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
      if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_dir) home = entry->pw_dir;
    }
    if (!isAbsolutePath(home)) return "";
    state = home + "/.local/state";
  }
  return state + "/sfman";
}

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

}  // namespace sfman
