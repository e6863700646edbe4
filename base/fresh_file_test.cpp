// Fresh files beside a target: created new and private, moved over it in
// one step, and the leftovers of a killed writer swept once stale.
#include "base/fresh_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <set>

#include "testing/temp_dir.h"

namespace bankvox {
namespace {

using testing::readFile;
using testing::writeFile;

void dated(const std::string& path, time_t when) {
  const utimbuf times = {when, when};
  ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

std::set<std::string> entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// Only the writer's own leftovers go: regular files of the name and stem,
// older than the age; no link, no folder, nothing dated later than now (a
// clock set back must not take a writer's file from under it).
TEST(FreshFile, TheSweepTakesOnlyOldLeftoversOfItsName) {
  for (const bool opened : {false, true}) {
    testing::TempDir dir;
    const time_t now = time(nullptr);
    for (const char* name : {"t.x-old", "t.x-young", "t.x-future", "u.x-old"})
      writeFile(dir.file(name), "left");
    dated(dir.file("t.x-old"), now - 120);
    dated(dir.file("u.x-old"), now - 120);
    dated(dir.file("t.x-future"), now + 3600);
    ASSERT_EQ(symlink("/nowhere", dir.file("t.x-link").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("t.x-folder").c_str(), 0700), 0);
    dated(dir.file("t.x-folder"), now - 120);
    const int folder = opened ? open(dir.path().c_str(), O_RDONLY | O_DIRECTORY) : kPathNames;
    removeStale(folder, opened ? "t" : dir.file("t"), ".x-", std::chrono::seconds(60));
    removeStale(folder, opened ? "t" : dir.file("t"), ".x-", std::chrono::seconds(60));
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"t.x-young", "t.x-future", "u.x-old",
                                                          "t.x-link", "t.x-folder"}))
        << (opened ? "in an opened folder" : "by path");
    if (opened) close(folder);
  }
}

TEST(FreshFile, WritesANewFileAndMovesItOverTheTarget) {
  testing::TempDir dir;
  writeFile(dir.file("target"), "old");
  std::string first, second;
  const int fd = createFresh(kPathNames, dir.file("target"), ".x-", FreshMode::Private, first);
  ASSERT_GE(fd, 0);
  const int other = createFresh(kPathNames, dir.file("target"), ".x-", FreshMode::Private, second);
  ASSERT_GE(other, 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(first.rfind(dir.file("target") + ".x-", 0), 0u);
  struct stat info;
  ASSERT_EQ(fstat(fd, &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(write(fd, "new", 3), 3);
  EXPECT_TRUE(flushToDisk(fd));
  close(fd);
  close(other);
  EXPECT_TRUE(moveOver(kPathNames, first, dir.file("target")));
  EXPECT_EQ(readFile(dir.file("target")), "new");
  EXPECT_TRUE(removeName(kPathNames, second));
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"target"});
}

}  // namespace
}  // namespace bankvox
