// Relative names become full paths without the file system's say.
#include "commands/full_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "testing/temp_dir.h"

namespace bankvox {
namespace {

// Each test runs with the folder of its own TempDir as the current one, so relative names resolve
// against a known base. TearDown goes back to the saved folder before the member dir is destroyed.
class FullPath : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(saved), 0); }
  char saved[4096];
  testing::TempDir dir;
};

TEST_F(FullPath, ResolvesAgainstTheCurrentFolderWithoutTouchingTheFile) {
  const std::string cwd = dir.path();
  EXPECT_EQ(fullPath("piano.sf2"), cwd + "/piano.sf2");
  EXPECT_EQ(fullPath("./a/../b/./piano.sf2"), cwd + "/b/piano.sf2");
  EXPECT_EQ(fullPath("/x/y/../z.sf2"), "/x/z.sf2");
  EXPECT_EQ(fullPath("/../z.sf2"), "/z.sf2");
  EXPECT_EQ(fullPath("a//b.sf2"), cwd + "/a/b.sf2");
}

TEST_F(FullPath, RefusesWhatNeeds260CharactersOrMore) {
  // The slash and 258 letters make 259 characters, the longest that fits beside the terminating
  // zero; one letter more gives 260 and no result.
  EXPECT_EQ(fullPath("/" + std::string(258, 'a')).value_or("").size(), 259u);
  EXPECT_FALSE(fullPath("/" + std::string(259, 'a')));
  EXPECT_FALSE(fullPath(""));
}

}  // namespace
}  // namespace bankvox
