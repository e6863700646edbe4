// The program's own option table through the parser: every option, its
// parameter count and the parse errors a user can meet.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "cli/command_table.h"
#include "console/option_parser.h"

namespace bankvox {
namespace {

struct ParseCase {
  std::vector<const char*> argv;
  ParseResult result;
  std::string errorArgument;
  std::string dump;  // checked only for Ok
  friend std::ostream& operator<<(std::ostream& os, const ParseCase& c) {
    for (const char* argument : c.argv) os << '[' << argument << ']';
    return os;
  }
};

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, GivesResultErrorArgumentAndDump) {
  const ParseCase& c = GetParam();
  OptionParser parser(makeOptionTable());
  EXPECT_EQ(parser.parse(static_cast<int>(c.argv.size()), c.argv.data()), c.result);
  EXPECT_EQ(parser.errorArgument(), c.errorArgument);
  if (c.result == ParseResult::Ok) {
    EXPECT_EQ(parser.dump(), c.dump);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseTable,
    ::testing::Values(
        ParseCase{{"bv"}, ParseResult::Ok, "", "Program Parameters: bv\nOptions:\n   <none>"},
        ParseCase{{"bv", "-v", "-debug", "-n", "1", "3", "x.sf2"},
                  ParseResult::Ok,
                  "-n",
                  "Program Parameters: bv 3 x.sf2\nOptions:\n   -debug : <none>\n"
                  "   -n : 1 \n   -v : <none>\n"},
        // Byte order with a prefix first: upper case before lower case,
        // "-d" before its extensions.
        ParseCase{{"bv", "-distm", "m", "-dist", "s", "-debug", "-d", "f", "-c", "5", "-L", "-C"},
                  ParseResult::Ok,
                  "-C",
                  "Program Parameters: bv\nOptions:\n   -C : <none>\n   -L : <none>\n"
                  "   -c : 5 \n   -d : f \n   -debug : <none>\n   -dist : s \n   -distm : m \n"},
        ParseCase{{"bv", "-fx", "a", "b", "c"},
                  ParseResult::Ok,
                  "-fx",
                  "Program Parameters: bv\nOptions:\n   -fx : a b c \n"},
        // The last occurrence wins.
        ParseCase{{"bv", "-c", "5", "-c", "7"},
                  ParseResult::Ok,
                  "-c",
                  "Program Parameters: bv\nOptions:\n   -c : 7 \n"},
        // A hyphen inside a parameter is no prefix; an option between plain
        // parameters keeps their order.
        ParseCase{{"bv", "5-6", "-l", "my-dir/a.sf2"},
                  ParseResult::Ok,
                  "-l",
                  "Program Parameters: bv 5-6 my-dir/a.sf2\nOptions:\n   -l : <none>\n"},
        // An empty argument is a plain parameter, not a parse failure.
        ParseCase{{"bv", "", "-e", ""},
                  ParseResult::Ok,
                  "-e",
                  "Program Parameters: bv \nOptions:\n   -e :  \n"},
        ParseCase{{"bv", "-c"}, ParseResult::TooFewParameters, "-c", ""},
        ParseCase{{"bv", "-c", "-l"}, ParseResult::TooFewParameters, "-c", ""},
        ParseCase{{"bv", "-n", "-1"}, ParseResult::TooFewParameters, "-n", ""},
        ParseCase{{"bv", "-fx", "a", "b"}, ParseResult::TooFewParameters, "-fx", ""},
        ParseCase{{"bv", "-x"}, ParseResult::UnrecognizedOption, "-x", ""},
        ParseCase{{"bv", "-"}, ParseResult::UnrecognizedOption, "-", ""},
        ParseCase{{"bv", "-1"}, ParseResult::UnrecognizedOption, "-1", ""},
        ParseCase{{"bv", "-n1"}, ParseResult::UnrecognizedOption, "-n1", ""},
        ParseCase{{"bv", "-lL"}, ParseResult::UnrecognizedOption, "-lL", ""}));

}  // namespace
}  // namespace bankvox
