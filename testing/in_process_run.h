// Runs bankvox's own code in the test's process against the scriptable
// manager table linked into it: what a run of the program against the
// library would print and do, with every call recorded, in a fraction of
// the time. What only a process shows (its environment, limits, signals,
// the loading of a library from disk) stays with FakeRun.
#pragma once

#include <string>
#include <vector>

#include "testing/bankvox_run.h"
#include "testing/process.h"
#include "testing/temp_dir.h"

namespace bankvox::testing {

class InProcessRun {
 public:
  InProcessRun();

  // Replaces the scenario for the next run.
  void scenario(const std::string& text);
  // Runs with these arguments (the program name is added) in the run's
  // folder; `out` is what the console printed, `err` the standard error.
  ProcessResult run(const std::vector<std::string>& arguments);
  // The calls the manager recorded during the last run.
  std::string calls() const;
  // The calls of the last run that start with one of these words.
  std::vector<std::string> callsOf(const std::vector<std::string>& words) const;

  TempDir& dir() { return dir_; }

 private:
  TempDir dir_;
};

// Runs bankvox's own code in the test's process against our manager
// library as built, loaded from disk as the program loads it, with the
// run's environment, folder and devices file: what `run.run(arguments)`
// prints and leaves, without starting a process. What only a process
// shows (exit by signal, limits, a terminal, kills, processes side by
// side, the program finding its library) stays with RealRun::run.
ProcessResult runInProcess(RealRun& run, const std::vector<std::string>& arguments);

}  // namespace bankvox::testing
