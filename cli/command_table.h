// Every option of the command line in one table: what the parser accepts,
// what -h prints, and which command an option starts and at which place in
// a run. Adding a command is one row here and one unit in commands/.
#pragma once

#include <cstdint>
#include <span>

#include "console/console.h"
#include "console/option_parser.h"
#include "console/option_table.h"
#include "sfman/sf_manager_client.h"

namespace bankvox {

// What a command is handed; each command takes the part it needs.
struct CommandCall {
  const OptionParser& parser;
  SfManagerClient& client;
  uint16_t device;
  bool verbose;
  Console& console;
};

using Command = void (*)(const CommandCall& call);

struct OptionRow {
  const char* name;  // nullptr: the row of the plain parameters
  int parameters;
  const char* help;      // the -h lines, '\n' between them; nullptr: not listed
  Command command;       // nullptr: the option sets a mode and starts nothing
  int place;             // the command's place in every run, whatever the order of the arguments
  const char* moreHelp;  // for an option of this build only: its --help lines
};

// In the order -h lists them.
std::span<const OptionRow> optionRows();

OptionTable makeOptionTable();

// Whether the row's option is on the command line (for the plain
// parameters: whether they name a bank and a file).
bool rowTriggered(const OptionRow& row, const OptionParser& parser);

// Each command of the table once, in place order, when one of its rows is
// triggered.
void runCommands(const CommandCall& call);

}  // namespace bankvox
