// Paths split as the C runtime splits them, pieces cut at 255 bytes.
#include "commands/path_split.h"

#include <gtest/gtest.h>

namespace bankvox {
namespace {

// In each case the four pieces, put end to end, give the path again. The last dot after the last
// separator starts the extension, so "d.e.f" gives "d.e" and ".f", while ".hidden" is all
// extension with an empty name.
TEST(SplitPath, SplitsLikeTheCRuntime) {
  struct Case {
    const char* path;
    PathPieces pieces;
  };
  const Case cases[] = {
      {"piano", {"", "", "piano", ""}},
      {"piano.SF2", {"", "", "piano", ".SF2"}},
      {"piano.", {"", "", "piano", "."}},
      {".hidden", {"", "", "", ".hidden"}},
      {"my.banks\\piano", {"", "my.banks\\", "piano", ""}},
      {"my.banks/piano", {"", "my.banks/", "piano", ""}},
      {"c:piano", {"c:", "", "piano", ""}},
      {"c:\\sf\\setup.txt", {"c:", "\\sf\\", "setup", ".txt"}},
      {"/a/b.c/d.e.f", {"", "/a/b.c/", "d.e", ".f"}},
      {"dir/", {"", "dir/", "", ""}},
  };
  for (const Case& c : cases) {
    const PathPieces p = splitPath(c.path);
    EXPECT_EQ(p.drive, c.pieces.drive) << c.path;
    EXPECT_EQ(p.directory, c.pieces.directory) << c.path;
    EXPECT_EQ(p.baseName, c.pieces.baseName) << c.path;
    EXPECT_EQ(p.extension, c.pieces.extension) << c.path;
  }
}

// The limit holds for each piece, not for the path, which is 902 bytes here. The extension's 255
// include its dot, leaving 254 letters.
TEST(SplitPath, CutsLongPiecesTo255Bytes) {
  const PathPieces p =
      splitPath(std::string(300, 'd') + "/" + std::string(300, 'b') + "." + std::string(300, 'e'));
  EXPECT_EQ(p.directory.size(), 255u);
  EXPECT_EQ(p.baseName.size(), 255u);
  EXPECT_EQ(p.extension.size(), 255u);
}

// An empty directory must add nothing, or "x.bat" would turn into a path from the root.
TEST(JoinPath, AddsABackslashOnlyWhereNoSeparatorEnds) {
  EXPECT_EQ(joinPath({"c:", "\\sf\\", "setup", ".bat"}), "c:\\sf\\setup.bat");
  EXPECT_EQ(joinPath({"", "dir/", "x", ".bat"}), "dir/x.bat");
  EXPECT_EQ(joinPath({"", "dir", "x", ".bat"}), "dir\\x.bat");
  EXPECT_EQ(joinPath({"", "", "x", ".bat"}), "x.bat");
}

}  // namespace
}  // namespace bankvox
