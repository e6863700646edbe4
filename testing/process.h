// Runs a program to its end with a chosen environment and working folder
// and collects what it wrote, for the end-to-end tests.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace bankvox::testing {

struct ProcessResult {
  int exitStatus = -1;  // -1 when the program did not exit normally
  int signal = 0;
  std::string out;
  std::string err;
};

struct ProcessOptions {
  std::map<std::string, std::string> environment;  // added to this process's own
  std::vector<std::string> unset;                  // removed from it
  std::string workingDirectory;
  std::string input;
  // Bytes a file of the program may grow to; writes past it fail. 0: no limit.
  long fileSizeLimit = 0;
  // Descriptors the program may hold at once. 0: this process's limit.
  long openFileLimit = 0;
  // Standard error on a pseudo-terminal, as a user's is (runProcess only).
  bool errorOnTerminal = false;
};

// Starts a program without waiting for it; its output goes nowhere.
int spawnProcess(const std::vector<std::string>& argv, const ProcessOptions& options);
// Waits for a started program: its exit status, or -1 when a signal ended it.
int waitProcess(int pid);

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options);

}  // namespace bankvox::testing
