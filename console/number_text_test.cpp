/*
 * Checks readWholeNumber from both sides: texts it must read, with their exact values, and texts
 * that must give nothing.
 */
#include "console/number_text.h"

#include <gtest/gtest.h>

namespace bankvox {
namespace {

TEST(ReadWholeNumber, TakesOnlyWholeDecimalNumbers) {
  const std::pair<const char*, int32_t> whole[] = {
      {"3", 3},    {" 5", 5},     {"+5", 5},         {" -3", -3},   {"\t+12", 12},
      {"0042", 42}, {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}, {"65537", 65537},
  };
  for (const auto& [text, value] : whole)
    EXPECT_EQ(readWholeNumber(text), std::optional<int32_t>(value)) << '"' << text << '"';
  // 4294967299 is 2^32 + 3, so a reader that cut it to 32 bits would name bank 3.
  for (const char* text : {"abc", "l", "7x", "3.5", "0x10", "1e1", "", " ", "+", "-", "- 4",
                           "--1", "5 ", "99999999999", "2147483648", "-2147483649",
                           "4294967299"})
    EXPECT_EQ(readWholeNumber(text), std::nullopt) << '"' << text << '"';
}

}  // namespace
}  // namespace bankvox
