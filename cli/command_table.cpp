// Each command's option, help and place in the run, and the adapter that
// hands it its part of the call.
#include "cli/command_table.h"

#include <algorithm>
#include <vector>

#include "commands/commands.h"

namespace bankvox {

namespace {

// Drives both the parsing and the run from one table of options. makeOptionTable gives the parser
// each name and parameter count; after parsing, runCommands sorts the rows that have a command by
// place and calls those whose option was given. The small adapters give every command the same
// signature, each passing on the parts of the CommandCall its command takes. A row without a name
// stands for the plain parameters.
void clearOne(const CommandCall& c) { clearSoundBank(c.parser, c.client, c.verbose, c.console); }
void clearAll(const CommandCall& c) { clearAllSoundBanks(c.client, c.verbose, c.console); }
void list(const CommandCall& c) { listBanks(c.parser, c.client, c.verbose, c.console); }
void report(const CommandCall& c) { deviceReport(c.client, c.device, c.console); }
void batchFile(const CommandCall& c) { writeBatchFile(c.parser, c.client, c.verbose, c.console); }
void presets(const CommandCall& c) { listPresets(c.parser, c.client, c.verbose, c.console); }
void scriptListing(const CommandCall& c) {
  writeScriptListing(c.parser, c.client, c.device, c.console);
}
void load(const CommandCall& c) { loadSoundFont(c.parser, c.client, c.verbose, c.console); }

// The load's bank number, file name and the program's own name.
constexpr int kLoadParameters = 3;

// Rows that share a command must share its place, with no other command at that place between
// them; otherwise runCommands sees two groups and may run the command twice. Place 0 marks rows
// without a command, which never reach the sort. The places put the clears before the listings and
// the load last, so a listing shows the banks left after clearing but not the one being loaded.
constexpr OptionRow kRows[] = {
    {"-h", 0, "-h                Help", nullptr, 0, nullptr},
    {"-d", 1,
     "-d <filename>     Create a bat-file for loading all soundfonts currently\n"
     "                  in memory. Use full pathnames.",
     batchFile, 7, nullptr},
    {"-dist", 1,
     "-dist <filename>  Create a bat-file for loading all soundfonts currently\n"
     "                  in memory. Use filenames only (suitable for distribution)",
     batchFile, 7, nullptr},
    {"-distm", 1,
     "-distm <filename> Create a bat-file (filename.bat) for loading all soundfonts\n"
     "                  in memory. Use filenames only and include a line to\n"
     "                  play the MIDI file (filename.mid) using mediaplayer",
     batchFile, 7, nullptr},
    {"-c", 1, "-c <bankno>       Clear the specified soundbank (remove it from memory)", clearOne,
     1, nullptr},
    {"-C", 0, "-C                Clear all soundbanks currently in memory", clearAll, 2, nullptr},
    {"-n", 1, "-n <deviceno>     Set SoundFont device number (for users with multiple devices)",
     nullptr, 0, nullptr},
    {"-l", 0, "-l                List all soundfonts currently in memory", list, 3, nullptr},
    {"-L", 0, "-L                List all soundfonts currently in memory (with filenames)", list, 3,
     nullptr},
    {"-i", 0, "-i                Print information about the SoundFont device", report, 6, nullptr},
    {"-v", 0, "-v                Enable verbose mode", nullptr, 0, nullptr},
    {"-nt", 0, "-nt               Do not print the program title", nullptr, 0, nullptr},
    {"-t", 0, "-t                Print the program title", nullptr, 0, nullptr},
    {"-debug", 0, nullptr, nullptr, 0, nullptr},
    // Accepted and ignored.
    {"-fx", 3, nullptr, nullptr, 0, nullptr},
    {"-e", 1, nullptr, nullptr, 0, nullptr},
    // Options of this build beyond those above: --help lists them after
    // the lines of -h, which stay as they are.
    {"-p", 0, nullptr, presets, 4,
     "-p                List the presets of every bank: the bank and program a MIDI\n"
     "                  player selects each by, and what hides one"},
    {"-pb", 1, nullptr, presets, 4, "-pb <bankno>      List the presets of one bank"},
    {"-s", 0, nullptr, scriptListing, 5,
     "-s                List the banks for scripts: tab-separated records, one a\n"
     "                  line (with -p or -pb, each preset too); see bankvox(1)"},
    {"--help", 0, nullptr, nullptr, 0, "--help            This help"},
    {"--version", 0, nullptr, nullptr, 0, "--version         Print the version"},
    {nullptr, kLoadParameters, nullptr, load, 8, nullptr},
};

}  // namespace

std::span<const OptionRow> optionRows() { return kRows; }

OptionTable makeOptionTable() {
  OptionTable table;
  table.setOptionPrefix("-");
  // The nameless row is left out, as its count is for plain parameters and not for an option.
  for (const OptionRow& row : kRows)
    if (row.name) table.addOption(row.name, row.parameters);
  return table;
}

// A named row needs its option. The nameless one needs exactly three plain parameters, the
// program's name among them: "bankvox 4 a.sf2" loads, while one word more or less does not.
bool rowTriggered(const OptionRow& row, const OptionParser& parser) {
  if (row.name) return parser.isSet(row.name);
  return parser.parameters().size() == static_cast<size_t>(row.parameters);
}

void runCommands(const CommandCall& call) {
  std::vector<const OptionRow*> rows;
  for (const OptionRow& row : kRows)
    if (row.command) rows.push_back(&row);
  // The sort must be stable: rows of equal place keep the table's order, which holds the rows of
  // one command together for the grouping below.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const OptionRow* a, const OptionRow* b) { return a->place < b->place; });
  Command last = nullptr;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Command command = rows[i]->command;
    // The inner loop has already looked at the whole group from its first row, so its later rows
    // are passed over.
    if (command == last) continue;
    // A command with several options runs once when any of them is given.
    bool triggered = false;
    // With -l and -L both given, the scan from the -l row covers both, and the listing runs once.
    // The command tells them apart through the parser it is handed.
    for (size_t j = i; j < rows.size() && rows[j]->command == command; ++j)
      triggered = triggered || rowTriggered(*rows[j], call.parser);
    if (triggered) command(call);
    // Set even when the command did not run, since its group has been dealt with either way.
    last = command;
  }
}

}  // namespace bankvox
