// Paths split at the last separator of each system's rule.
#include "base/path_text.h"

#include <gtest/gtest.h>

#include "base/shell_quote.h"

namespace bankvox {
namespace {

TEST(PathText, SplitsAtTheLastSeparatorOfItsRule) {
  const struct {
    const char* path;
    PathRule rule;
    const char* folder;
    const char* file;
  } cases[] = {
      {"/sf/a.sf2", PathRule::Posix, "/sf/", "a.sf2"},
      {"a.sf2", PathRule::Posix, "", "a.sf2"},
      {"/", PathRule::Posix, "/", ""},
      {"dir\\a.sf2", PathRule::Posix, "", "dir\\a.sf2"},  // a backslash is a letter here
      {"C:\\sf\\a.sf2", PathRule::Windows, "C:\\sf\\", "a.sf2"},
      {"C:/sf\\x/a.sf2", PathRule::Windows, "C:/sf\\x/", "a.sf2"},
      {"a.sf2", PathRule::Windows, "", "a.sf2"},
  };
  for (const auto& c : cases) {
    // The folder keeps its separator, so both parts joined give the path back: "C:/sf\x/" and
    // "a.sf2".
    EXPECT_EQ(folderOf(c.path, c.rule), c.folder) << c.path;
    EXPECT_EQ(fileNameOf(c.path, c.rule), c.file) << c.path;
  }
}

TEST(ShellQuote, OneWordWhateverItHolds) {
  // Without the quotes an empty text would vanish from the command instead of being an empty word.
  EXPECT_EQ(singleQuoted(""), "''");
  // An apostrophe closes the quotes, stands escaped, and opens them again; $ and backticks stay
  // literal inside.
  EXPECT_EQ(singleQuoted("it's $HOME `x`"), "'it'\\''s $HOME `x`'");
  EXPECT_EQ(singleQuoted("''"), "''\\'''\\'''");
}

}  // namespace
}  // namespace bankvox
