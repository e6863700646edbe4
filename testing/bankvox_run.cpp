// Real runs of bankvox: against the scriptable manager, or our library
// with a devices file of the test's.
#include "testing/bankvox_run.h"

#include <sys/stat.h>

#include <sstream>

namespace bankvox::testing {

// Starts the bankvox program with an environment and working directory set up around the run's own
// directory, and collects what it did. FakeRun puts the scriptable manager on the library path;
// its scenario is set before run and its log read after. RealRun instead points the configuration
// and state directories into its own directory, where config writes the devices file and store
// names a device's state file.
FakeRun::FakeRun() {
  options_.environment["LD_LIBRARY_PATH"] = FAKE_MANAGER_DIR;
  options_.environment["FAKE_SFMAN_SCENARIO"] = dir_.file("scenario");
  options_.environment["FAKE_SFMAN_LOG"] = dir_.file("calls");
  options_.workingDirectory = dir_.path();
  writeFile(dir_.file("scenario"), "");
}

void FakeRun::scenario(const std::string& text) { writeFile(dir_.file("scenario"), text); }

ProcessResult FakeRun::run(const std::vector<std::string>& arguments) {
  // Emptied so that calls() shows the latest run only.
  writeFile(dir_.file("calls"), "");
  std::vector<std::string> argv = {BANKVOX_EXE};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runProcess(argv, options_);
}

std::string FakeRun::calls() const { return readFile(dir_.file("calls")); }

std::vector<std::string> FakeRun::callsOf(const std::vector<std::string>& words) const {
  return callsStartingWith(calls(), words);
}

std::vector<std::string> callsStartingWith(const std::string& log,
                                           const std::vector<std::string>& words) {
  std::vector<std::string> result;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    // A line without a space is compared whole, because substr takes everything when find gives
    // npos.
    const std::string first = line.substr(0, line.find(' '));
    for (const std::string& word : words)
      if (first == word) result.push_back(line);
  }
  return result;
}

RealRun::RealRun() {
  options_.environment["HOME"] = dir_.path();
  options_.environment["XDG_CONFIG_HOME"] = dir_.file("config");
  options_.environment["XDG_STATE_HOME"] = dir_.file("state");
  // Keeps values from the surrounding shell out of the run.
  options_.unset = {"LD_LIBRARY_PATH", "SFMAN_CONFIG", "SFMAN_DEBUG"};
  options_.workingDirectory = dir_.path();
}

void RealRun::config(const std::string& toml) {
  // mkdir makes one level at a time; a second call finds both there and simply goes on to the
  // file.
  mkdir(dir_.file("config").c_str(), 0700);
  mkdir(dir_.file("config/sfman").c_str(), 0700);
  writeFile(dir_.file("config/sfman/devices.toml"), toml);
}

std::vector<std::string> RealRun::argv(const std::vector<std::string>& arguments) const {
  std::vector<std::string> all = {BANKVOX_EXE};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return all;
}

ProcessResult RealRun::run(const std::vector<std::string>& arguments) {
  return runProcess(argv(arguments), options_);
}

// Device 2 gives state/sfman/virtual-2.json under the run's directory.
std::string RealRun::store(int device) const {
  return dir_.file("state/sfman/virtual-" + std::to_string(device) + ".json");
}

std::string titleText() {
  return "BANKVOX v2.0beta by the BANKVOX authors\n"
         "                 https://bankvox.org/\n"
         "\n";
}

}  // namespace bankvox::testing
