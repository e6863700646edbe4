// Replies of every FluidSynth version in use, and replies that are not
// the server's.
#include "manager/fluidsynth/fluid_protocol.h"

#include <gtest/gtest.h>

#include <tuple>

namespace sfman::fluid {
namespace {

using Lines = std::vector<std::string>;

TEST(FluidProtocol, FontsReplies) {
  auto fonts = parseFonts({"no SoundFont loaded (try load)"});
  ASSERT_TRUE(fonts);
  EXPECT_TRUE(fonts->empty());
  // Padding before an ID is skipped and exactly two spaces are taken as the separator; the rest of
  // the line is the path verbatim, so its own double space survives.
  fonts = parseFonts({"ID  Name", " 2  /sf/with  two spaces.sf2", "101  /sf/a.sf2"});
  ASSERT_TRUE(fonts);
  ASSERT_EQ(fonts->size(), 2u);
  EXPECT_EQ((*fonts)[0].id, 2);
  EXPECT_EQ((*fonts)[0].path, "/sf/with  two spaces.sf2");
  EXPECT_EQ((*fonts)[1].id, 101);
  // One bad line discards the whole list. " 2 /a" has a single separating space, and -3 reads as a
  // number but is refused because IDs must be positive.
  for (const Lines& garbled : {Lines{}, Lines{"ID  Name", "x  /a"}, Lines{"ID  Name", " 2 /a"},
                               Lines{"unknown command: fonts"}, Lines{"ID  Name", "-3  /a"}})
    EXPECT_FALSE(parseFonts(garbled));
}

TEST(FluidProtocol, LoadRepliesOfEveryVersion) {
  const std::tuple<std::string, int, int64_t> loaded[] = {
      {"loaded SoundFont has ID 7", 3, 7},                // 2.3
      {"loaded SoundFont has ID 7 and bankofs=3", 3, 7},  // 2.4.4 and later
      {"loaded SoundFont has ID 12 and bankofs=0", 0, 12},
      {"loaded SoundFont has ID 2 and bankofs=127", 127, 2},
  };
  // The first row has no echoed offset to compare, so it counts as loaded whatever bank was asked
  // for.
  for (const auto& [line, bank, expected] : loaded) {
    int64_t id = 0;
    EXPECT_EQ(parseLoad({line}, bank, id), LoadReply::Loaded) << line;
    EXPECT_EQ(id, expected) << line;
  }
  int64_t id = 0;
  EXPECT_EQ(parseLoad({"failed to load the SoundFont"}, 3, id), LoadReply::Failed);
  // The ID is written before the offset is checked, so "bankofs=4" leaves 7 in it; it means
  // something only with Loaded. "03 " fails on its trailing space.
  for (const Lines& garbled :
       {Lines{}, Lines{"loaded SoundFont has ID "}, Lines{"loaded SoundFont has ID 7x"},
        Lines{"Error parsing command"}, Lines{"loaded SoundFont has ID 1", "extra"},
        Lines{"loaded SoundFont has ID 7 and bankofs=4"},  // another load's answer
        Lines{"loaded SoundFont has ID 7 and bankofs="},
        Lines{"loaded SoundFont has ID 7 and bankofs=3x"},
        Lines{"loaded SoundFont has ID 7 and bankofs=03 "},
        Lines{"loaded SoundFont has ID 7 bankofs=3"},
        Lines{"loaded SoundFont has ID 0 and bankofs=3"}})
    EXPECT_EQ(parseLoad(garbled, 3, id), LoadReply::Garbled) << (garbled.empty() ? "" : garbled[0]);
}

TEST(FluidProtocol, InstReplies) {
  // In "-03-000" the first dash is the sign and the second the separator, giving bank -3. Bank 5
  // comes twice and is kept once.
  auto banks = parseInst(
      {"005-000 Piano 1", "005-001 Piano 2", "133-048 Orchestra", "-03-000 X", "1000-000 Y"});
  ASSERT_TRUE(banks);
  EXPECT_EQ(*banks, (std::vector<int>{-3, 5, 133, 1000}));
  // No lines means a font without presets, not a garbled reply.
  EXPECT_TRUE(parseInst({})->empty());
  for (const Lines& garbled :
       {Lines{"inst: invalid font number"}, Lines{"005 Piano"}, Lines{"005-00x Piano"}})
    EXPECT_FALSE(parseInst(garbled));
}

TEST(FluidProtocol, LoadCommandsCarryAnyPathOrNone) {
  EXPECT_EQ(loadCommand("/sf/it's here.sf2", 3), "load '/sf/it'\\''s here.sf2' 1 3");
  // No offset for bank 0: 2.4.4 and later refuse "0".
  EXPECT_EQ(loadCommand("/sf/~/$HOME \"q\".sf2", 0), "load '/sf/~/$HOME \"q\".sf2' 1");
  EXPECT_FALSE(loadCommand("/sf/x\nquit.sf2", 1));
  EXPECT_FALSE(loadCommand("/sf/x\r.sf2", 1));
  // The explicit length keeps the NUL and the byte after it in the string.
  EXPECT_FALSE(loadCommand(std::string("/sf/x\0y", 7), 1));
  // The base has 13 characters, so a path of 1009 fills the line to exactly 1022, and one more is
  // refused.
  const std::string base = "load '' 1 127";
  std::string longest(kMaxLine - base.size(), 'a');
  longest[0] = '/';
  EXPECT_TRUE(loadCommand(longest, 127));
  EXPECT_FALSE(loadCommand(longest + "a", 127));
}

}  // namespace
}  // namespace sfman::fluid
