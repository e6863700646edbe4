/*
 * Checks readAtol against a table of texts and results, including signs, stray characters and both
 * 32-bit limits.
 */
#include "cli/number_text.h"

#include <gtest/gtest.h>

namespace bankvox {
namespace {

TEST(ReadAtol, ReadsLikeTheCLibrary) {
  // "- 4" and "--1" give 0 because digits must directly follow the single sign.
  const std::pair<const char*, int32_t> cases[] = {
      {"3", 3},   {"7th", 7},   {"x", 0},      {"", 0},        {" -3", -3},
      {"\t+12", 12}, {"- 4", 0}, {"65537", 65537}, {"--1", 0},  {"0042", 42},
      {"2147483647", 2147483647}, {"-2147483648", INT32_MIN},
      {"4294967299", 3},  // overflow keeps the low 32 bits
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(readAtol(text), value) << '"' << text << '"';
}

}  // namespace
}  // namespace bankvox
