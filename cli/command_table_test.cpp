// The command table drives the parser, the help and the run order: each
// command has its place and its lines.
#include "cli/command_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace bankvox {
namespace {

// The run order is read from the places: two commands at one place would
// run in the table's order, and one command at two places twice.
TEST(CommandTable, EachCommandHasOnePlaceAndEachPlaceOneCommand) {
  std::map<int, Command> commandAt;
  std::map<Command, int> placeOf;
  std::set<std::string> names;
  for (const OptionRow& row : optionRows()) {
    if (row.name) {
      EXPECT_TRUE(names.insert(row.name).second) << row.name << " twice";
    }
    if (!row.command) {
      EXPECT_EQ(row.place, 0) << row.name;
      continue;
    }
    EXPECT_GT(row.place, 0);
    EXPECT_EQ(commandAt.emplace(row.place, row.command).first->second, row.command) << row.place;
    EXPECT_EQ(placeOf.emplace(row.command, row.place).first->second, row.place) << row.place;
  }
  EXPECT_EQ(commandAt.size(), 8u);
}

}  // namespace
}  // namespace bankvox
