// The batch file's header and lines, byte for byte.
#include "commands/batch_text.h"

#include <gtest/gtest.h>

namespace bankvox {
namespace {

// Feeds fixed values to the text helpers and compares the results exactly, from the stamp's 24
// characters to names with quotes, control bytes and the interpreter's special characters.
TEST(BatchTimeStamp, Has24CharactersWithEnglishNames) {
  std::tm t{};
  t.tm_year = 99;
  t.tm_mon = 11;
  t.tm_mday = 7;
  t.tm_wday = 2;
  t.tm_hour = 9;
  t.tm_min = 5;
  EXPECT_EQ(batchTimeStamp(t), "Tue Dec 07 09:05:00 1999");
  t.tm_mday = 1;
  t.tm_mon = 0;
  t.tm_wday = 6;
  t.tm_year = 126;
  EXPECT_EQ(batchTimeStamp(t), "Sat Jan 01 09:05:00 2026");
}

TEST(BatchText, KeepsTheInterpreterFromReadingNamesAsCommands) {
  EXPECT_TRUE(quotableInBatch("C:\\SoundFonts\\My Piano & 100%.sf2"));
  EXPECT_FALSE(quotableInBatch("a\"b.sf2"));
  EXPECT_FALSE(quotableInBatch("a\nb.sf2"));
  EXPECT_FALSE(quotableInBatch("a\rb.sf2"));
  // The explicit length keeps the zero byte; as a plain literal the text would end after "a" and
  // pass.
  EXPECT_FALSE(quotableInBatch(std::string("a\0b", 3)));
  EXPECT_EQ(escapePercent("100%%x%"), "100%%%%x%%");
  EXPECT_EQ(midiStartArgument("c:\\music\\song.mid"), "c:\\music\\song.mid");
  EXPECT_EQ(midiStartArgument("my song.mid"), "\"my song.mid\"");
  // Quotes cover the ampersand but not the percent sign, which is doubled inside them.
  EXPECT_EQ(midiStartArgument("a&b%.mid"), "\"a&b%%.mid\"");
  EXPECT_EQ(midiEchoText("a&b|c<d>e^f(g).mid"), "a^&b^|c^<d^>e^^f(g).mid");
}

}  // namespace
}  // namespace bankvox
