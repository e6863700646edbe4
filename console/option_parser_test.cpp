// Options, their parameters and plain arguments as the parser tells them
// apart.
#include "console/option_parser.h"

#include <gtest/gtest.h>

#include <vector>

namespace bankvox {
namespace {

TEST(OptionParser, WithoutPrefixTestDashArgumentsArePlain) {
  OptionTable table;
  table.addOption("-n", 1);
  OptionParser parser(table);
  const char* argv[] = {"bv", "-x", "-n", "-1"};
  ASSERT_EQ(parser.parse(4, argv), ParseResult::Ok);
  EXPECT_EQ(parser.parameters(), (std::vector<std::string>{"bv", "-x"}));
  EXPECT_EQ(parser.optionParameters("-n"), (std::vector<std::string>{"-1"}));
}

TEST(OptionParser, KeepsItsOwnCopyOfTheTable) {
  OptionTable table;
  table.setOptionPrefix("-");
  OptionParser parser(table);
  table.addOption("-q", 0);
  table.addOption("-q", 1);  // replaces the count, and still does not reach the parser
  const char* argv[] = {"bv", "-q"};
  EXPECT_EQ(parser.parse(2, argv), ParseResult::UnrecognizedOption);
  EXPECT_FALSE(parser.isSet("-q"));
  EXPECT_TRUE(parser.optionParameters("-q").empty());
}

}  // namespace
}  // namespace bankvox
