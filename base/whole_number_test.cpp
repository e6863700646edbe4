// Whole numbers in each form the program reads them: the command line's,
// the devices file's and a server's replies.
#include "base/whole_number.h"

#include <gtest/gtest.h>

namespace bankvox {
namespace {

TEST(ReadWholeNumber, TakesOnlyWholeDecimalNumbers) {
  const std::pair<const char*, int32_t> whole[] = {
      {"3", 3},
      {" 5", 5},
      {"+5", 5},
      {" -3", -3},
      {"\t+12", 12},
      {"0042", 42},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"65537", 65537},
  };
  for (const auto& [text, value] : whole)
    EXPECT_EQ(readWholeNumber(text), std::optional<int32_t>(value)) << '"' << text << '"';
  for (const char* text : {"abc", "l", "7x", "3.5", "0x10", "1e1", "", " ", "+", "-", "- 4", "--1",
                           "5 ", "99999999999", "2147483648", "-2147483649", "4294967299"})
    EXPECT_EQ(readWholeNumber(text), std::nullopt) << '"' << text << '"';
}

// The forms the devices file and a server's replies use: digits at a
// place, what follows left to the caller, never an overflow.
TEST(ReadNumberAt, ReadsTheDigitsOfItsFormAndStandsPastThem) {
  const NumberForm memory;  // digits, no sign
  const NumberForm reply{.sign = true, .least = INT64_MIN, .maxDigits = 12};
  const struct {
    const char* text;
    const NumberForm& form;
    std::optional<int64_t> value;
    size_t after;  // where `at` stands afterwards
  } cases[] = {
      {"512M", memory, 512, 3},
      {"9223372036854775807", memory, INT64_MAX, 19},
      {"9223372036854775808", memory, std::nullopt, 0},
      {"-5", memory, std::nullopt, 0},
      {" 5", memory, std::nullopt, 0},
      {"M", memory, std::nullopt, 0},
      {"-12 rest", reply, -12, 3},
      {"999999999999-000", reply, 999999999999, 12},
      {"1000000000000", reply, std::nullopt, 0},
      {"0000000000001", reply, std::nullopt, 0},
      {"+", reply, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    size_t at = 0;
    EXPECT_EQ(readNumberAt(c.text, at, c.form), c.value) << c.text;
    EXPECT_EQ(at, c.after) << c.text;
  }
  const NumberForm extremes{.sign = true, .least = INT64_MIN};
  EXPECT_EQ(readWholeNumber("-9223372036854775808", extremes), INT64_MIN);
  EXPECT_EQ(readWholeNumber("-9223372036854775809", extremes), std::nullopt);
  EXPECT_EQ(readWholeNumber("7 ", extremes), std::nullopt);
}

}  // namespace
}  // namespace bankvox
