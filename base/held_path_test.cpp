// Paths that another user could redirect are refused; the user's own
// links and searchable folders are followed.
#include "base/held_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "testing/temp_dir.h"

namespace bankvox {
namespace {

using testing::writeFile;

std::string readThrough(int fd) {
  char buffer[64];
  const ssize_t n = pread(fd, buffer, sizeof buffer, 0);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
}

// Every entry on the way is judged where it stands, links in the middle of
// a chain included: the path is held only when no other user (played by
// uid 65534) could have changed any step of it.
TEST(HeldPath, EveryEntryOnTheWayIsJudgedWhereItStands) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  testing::TempDir dir;
  const std::string mine = dir.file("mine"), theirs = dir.file("theirs"),
                    sticky = dir.file("sticky"), shared = dir.file("shared");
  ASSERT_EQ(mkdir(mine.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(theirs.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(sticky.c_str(), 0700), 0);
  ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
  writeFile(mine + "/f", "mine");
  const auto link = [](const std::string& to, const std::string& at) {
    ASSERT_EQ(symlink(to.c_str(), at.c_str()), 0) << at;
  };
  link(mine + "/f", theirs + "/to-mine");
  link(theirs + "/to-mine", mine + "/chain");
  link("again", mine + "/good");
  link("f", mine + "/again");
  link("../mine/./f", mine + "/dots");
  link(mine + "/f", mine + "/absolute");
  link("loop2", mine + "/loop1");
  link("loop1", mine + "/loop2");
  link("nowhere", mine + "/dangling");
  link(mine + "/f", sticky + "/their-link");
  link(mine + "/f", sticky + "/my-link");
  link(mine + "/f", shared + "/my-link");
  link(theirs, mine + "/their-folder");
  ASSERT_EQ(lchown((sticky + "/their-link").c_str(), 65534, 65534), 0);
  ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);

  struct Case {
    std::string path;
    HeldOpen result;
    std::string why;
  };
  const Case cases[] = {
      {mine + "/f", HeldOpen::Opened, ""},
      {mine + "/good", HeldOpen::Opened, ""},  // a chain of the user's own links
      {mine + "/dots", HeldOpen::Opened, ""},
      {mine + "/absolute", HeldOpen::Opened, ""},
      {sticky + "/my-link", HeldOpen::Opened, ""},
      {mine + "/../mine/f", HeldOpen::Opened, ""},
      // The user's own link that points at a link in another user's folder.
      {mine + "/chain", HeldOpen::Refused, "folder " + theirs + " belongs to another user"},
      {theirs + "/to-mine", HeldOpen::Refused, "folder " + theirs + " belongs to another user"},
      {mine + "/their-folder/to-mine", HeldOpen::Refused,
       "folder " + theirs + " belongs to another user"},
      {sticky + "/their-link", HeldOpen::Refused,
       "folder " + sticky +
           " can be written by others (sticky, but the file is not the user's own)"},
      {shared + "/my-link", HeldOpen::Refused, "folder " + shared + " can be written by others"},
      {mine + "/loop1", HeldOpen::Refused, "too many links on the way"},
      {mine + "/dangling", HeldOpen::Missing, ""},
      {mine + "/f/under-a-file", HeldOpen::Missing, ""},
  };
  for (const Case& c : cases) {
    int fd = -1;
    std::string why;
    EXPECT_EQ(openHeld(c.path, HeldKind::File, fd, why), c.result) << c.path << ": " << why;
    EXPECT_EQ(why, c.why) << c.path;
    if (c.result == HeldOpen::Opened) {
      EXPECT_EQ(readThrough(fd), "mine") << c.path;
    }
    if (fd >= 0) close(fd);
  }

  // A folder, and one that may not itself be a link.
  int fd = -1;
  std::string why;
  link(mine, dir.file("mine-link"));
  EXPECT_EQ(openHeld(dir.file("mine-link"), HeldKind::Folder, fd, why), HeldOpen::Opened) << why;
  close(fd);
  EXPECT_EQ(openHeld(dir.file("mine-link"), HeldKind::FolderNotLink, fd, why), HeldOpen::Refused);
  EXPECT_EQ(why, "a link, never followed");
  EXPECT_EQ(openHeld("/", HeldKind::Folder, fd, why), HeldOpen::Opened) << why;
  close(fd);
}

// A relative path is taken against the current folder, and that folder's
// own way from the root is judged too.
TEST(HeldPath, ARelativePathIsWalkedFromTheRoot) {
  testing::TempDir dir;
  const std::string shared = dir.file("shared");
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
  ASSERT_EQ(mkdir((shared + "/inner").c_str(), 0700), 0);
  writeFile(shared + "/inner/f", "mine");
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir((shared + "/inner").c_str()), 0);
  int fd = -1;
  std::string why;
  const HeldOpen result = openHeld("f", HeldKind::File, fd, why);
  ASSERT_EQ(chdir(here), 0);
  EXPECT_EQ(result, HeldOpen::Refused);
  EXPECT_EQ(why, "folder " + shared + " can be written by others");
}

}  // namespace
}  // namespace bankvox
