// The option parser and the front end's table on a long command line.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "cli/command_table.h"
#include "console/option_parser.h"

namespace {

// Times the parser on a generated command line that cycles through options with one, three and no
// parameters. The option table is built once outside the timed loop, but each round makes a new
// parser from it.
void parseLongCommandLine(benchmark::State& state) {
  std::vector<std::string> arguments = {"bankvox"};
  for (int i = 0; i < state.range(0); ++i) {
    arguments.push_back(i % 3 == 0 ? "-c" : i % 3 == 1 ? "-fx" : "-l");
    if (i % 3 == 0) arguments.push_back(std::to_string(i % 128));
    if (i % 3 == 1) arguments.insert(arguments.end(), {"a", "b", "c"});
  }
  std::vector<const char*> argv;
  // These pointers lead into `arguments`, which must not change from here on.
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  const bankvox::OptionTable table = bankvox::makeOptionTable();
  for (auto _ : state) {
    bankvox::OptionParser parser(table);
    benchmark::DoNotOptimize(parser.parse(static_cast<int>(argv.size()), argv.data()));
  }
  // Counts argv entries, not options: a range of 3 makes 8 of them.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(argv.size()));
}
BENCHMARK(parseLongCommandLine)->Arg(1000)->Arg(30000);

}  // namespace
