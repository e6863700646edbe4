// Fresh files are made and moved relative to an opened folder, so that a
// swap of the folder's path after the open changes nothing.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <random>

#include "base/fresh_file.h"
#include "base/path_text.h"

namespace bankvox {

namespace {

int at(int folder) { return folder == kPathNames ? AT_FDCWD : folder; }

}  // namespace

int createFresh(int folder, const std::string& name, const char* stem, FreshMode mode,
                std::string& fresh) {
  const mode_t bits = mode == FreshMode::Private ? 0600 : mode == FreshMode::Shared ? 0666 : 0755;
  std::random_device entropy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, "%06x", entropy() & 0xFFFFFFu);
    fresh = name + stem + suffix;
    const int fd = openat(at(folder), fresh.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool flushToDisk(int descriptor) { return fsync(descriptor) == 0; }

std::FILE* writeStream(int descriptor) {
  std::FILE* stream = fdopen(descriptor, "wb");
  if (!stream) close(descriptor);
  return stream;
}

bool flushToDisk(std::FILE* stream) {
  return std::fflush(stream) == 0 && flushToDisk(fileno(stream));
}

bool moveOver(int folder, const std::string& fresh, const std::string& name) {
  const bool moved = folder == kPathNames
                         ? std::rename(fresh.c_str(), name.c_str()) == 0
                         : renameat(folder, fresh.c_str(), folder, name.c_str()) == 0;
  if (moved && folder != kPathNames) fsync(folder);  // the rename must reach the disk too
  return moved;
}

bool removeName(int folder, const std::string& name) {
  return folder == kPathNames ? unlink(name.c_str()) == 0 : unlinkat(folder, name.c_str(), 0) == 0;
}

void removeStale(int folder, const std::string& name, const char* stem, std::chrono::seconds age) {
  // The listing of an opened folder goes through a fresh open of it, not a
  // copy of its descriptor, whose reading position it would share.
  const std::string within(folderOf(name, PathRule::Posix));
  DIR* listing = nullptr;
  if (folder == kPathNames) {
    listing = opendir(within.empty() ? "." : within.c_str());
  } else if (const int own = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); own >= 0) {
    listing = fdopendir(own);
    if (!listing) close(own);
  }
  if (!listing) return;
  const std::string prefix = std::string(fileNameOf(name, PathRule::Posix)) + stem;
  const time_t now = time(nullptr);
  while (const dirent* entry = readdir(listing)) {
    const std::string entryName = entry->d_name;
    if (entryName.rfind(prefix, 0) != 0) continue;
    const std::string path = folder == kPathNames ? within + entryName : entryName;
    struct stat info;
    if (fstatat(at(folder), path.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode) && info.st_uid == geteuid() && info.st_mtime < now &&
        now - info.st_mtime > age.count())
      unlinkat(at(folder), path.c_str(), 0);
  }
  closedir(listing);
}

}  // namespace bankvox
