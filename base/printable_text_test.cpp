// Control bytes, invalid UTF-8 and formatting characters never reach a
// terminal or a diagnostic as they are.
#include "base/printable_text.h"

#include <gtest/gtest.h>

namespace bankvox {
namespace {

TEST(PrintableText, ControlBytesShowAsQuestionMarks) {
  const std::pair<std::string, std::string> cases[] = {
      {"Piano", "Piano"},
      {"/x\x1b[31mRED\x1b]0;pwned\a.sf2", "/x?[31mRED?]0;pwned?.sf2"},
      {"two\nlines\r", "two?lines?"},
      {"del\x7f", "del?"},
      {"Fl\xc3\xbcgel \xe2\x82\xac", "Fl\xc3\xbcgel \xe2\x82\xac"},  // letters and signs stay
      {"c1 \xc2\x9b"
       "31m \xc2\x85",
       "c1 ?31m ?"},  // CSI and NEL as UTF-8
      {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},
      {"cut \xc2", "cut \xc2"},
      {"latin1 \x9b"
       "31m \x85 \xfc",
       "latin1 ?31m ? \xfc"},  // bytes of no character
      {"a\xe2\x80\xae"
       "evil\xe2\x80\xac.sf2",
       "a?evil?.sf2"},  // right-to-left override
      {"\xe2\x81\xa6x\xe2\x81\xa9 \xe2\x80\x8bzw\xe2\x80\x8f \xef\xbb\xbf", "?x? ?zw? ?"},
      {"\xe2\x80\x90"
       "dash \xe2\x81\xb0",
       "\xe2\x80\x90"
       "dash \xe2\x81\xb0"},                                // neighbours stay
      {"over \xc0\x9b \xe0\x82\x9b", "over \xc0? \xe0??"},  // overlong forms
      {"\xf0\x9f\x8e\xb9 piano", "\xf0\x9f\x8e\xb9 piano"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(printableText(text), shown) << text;
}

// Whatever the bytes, nothing that steers a terminal comes through.
TEST(PrintableText, NoByteValueComesThroughAsAControl) {
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; b += 5) {
      const std::string text = {static_cast<char>(a), static_cast<char>(b), 'x'};
      const std::string shown = printableText(text);
      for (size_t i = 0; i < shown.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(shown[i]);
        ASSERT_FALSE(c < 0x20 || c == 0x7F) << a << " " << b;
        // A byte 0x80 to 0x9F only as the second byte of a character past
        // the C1 controls (whose lead byte is 0xC2).
        if (c >= 0x80 && c <= 0x9F) {
          ASSERT_TRUE(i > 0 && static_cast<unsigned char>(shown[i - 1]) >= 0xC3) << a << " " << b;
        }
      }
    }
}

}  // namespace
}  // namespace bankvox
