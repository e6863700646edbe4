/*
 * Checks what printableText replaces with "?" and what it leaves, byte for byte.
 */
#include "console/printable_text.h"

#include <gtest/gtest.h>

namespace bankvox {
namespace {

TEST(PrintableText, ControlBytesShowAsQuestionMarks) {
  // The C1 cases need a console that counts as UTF-8; otherwise bytes from 0x80 up pass unchanged.
  // The cut 0xC2 lies above 0x9F, so it stays.
  const std::pair<std::string, std::string> cases[] = {
      {"Piano", "Piano"},
      {"/x\x1b[31mRED\x1b]0;pwned\a.sf2", "/x?[31mRED?]0;pwned?.sf2"},
      {"two\nlines\r", "two?lines?"},
      {"del\x7f", "del?"},
      {"Fl\xc3\xbcgel \xe2\x82\xac", "Fl\xc3\xbcgel \xe2\x82\xac"},  // letters and signs stay
      {"c1 \xc2\x9b" "31m \xc2\x85", "c1 ?31m ?"},                    // CSI and NEL as UTF-8
      {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},
      {"cut \xc2", "cut \xc2"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(printableText(text), shown) << text;
}

}  // namespace
}  // namespace bankvox
