// Runs the built bankvox program against the scriptable manager library.
#pragma once

#include <string>
#include <vector>

#include "testing/process.h"
#include "testing/temp_dir.h"

namespace bankvox::testing {

class FakeRun {
 public:
  FakeRun();

  // Replaces the scenario for the next run.
  void scenario(const std::string& text);
  // Runs bankvox with these arguments (the program name is added).
  ProcessResult run(const std::vector<std::string>& arguments);
  // The calls the library recorded during the last run.
  std::string calls() const;
  // The calls of the last run that start with one of these words.
  std::vector<std::string> callsOf(const std::vector<std::string>& words) const;

  TempDir& dir() { return dir_; }
  ProcessOptions& options() { return options_; }

 private:
  TempDir dir_;
  ProcessOptions options_;
};

// Runs the built bankvox program against our real manager library, with its
// configuration and stores in a private folder.
class RealRun {
 public:
  RealRun();

  // Writes the devices file the library will read.
  void config(const std::string& toml);
  ProcessResult run(const std::vector<std::string>& arguments);
  std::vector<std::string> argv(const std::vector<std::string>& arguments) const;
  // The default store of virtual device N.
  std::string store(int device = 0) const;

  TempDir& dir() { return dir_; }
  ProcessOptions& options() { return options_; }

 private:
  TempDir dir_;
  ProcessOptions options_;
};

// The lines of a call log that start with one of these words.
std::vector<std::string> callsStartingWith(const std::string& log,
                                           const std::vector<std::string>& words);

// The title as bankvox prints it.
std::string titleText();

}  // namespace bankvox::testing
