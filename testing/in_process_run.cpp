// bankvox's code run in the test's process, against the scriptable
// manager's table or our library.
#include "testing/in_process_run.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "cli/command_sequence.h"
#include "console/console.h"
#include "sfman/sfman_api.h"
#include "testing/bankvox_run.h"

// Runs bankvox's runProgram inside the test process, on the linked-in fakeManagerExport table or
// on the real manager library. InProcessRun::run and runInProcess set environment variables, hand
// runHere a LibraryLoader of three functions, and restore or clear the variables afterwards.
// runHere switches the working folder and standard error, makes the call and puts both back. All
// of these belong to the whole process, so runs must not overlap.
extern SfManagerEntry fakeManagerExport[];

namespace bankvox::testing {

namespace {

LibraryHandle loadFake(const std::string&) { return fakeManagerExport; }
void* fakeSymbol(LibraryHandle, const char* name) {
  return std::strcmp(name, "SFManager") == 0 ? fakeManagerExport : nullptr;
}
void releaseFake(LibraryHandle) {}

// Rewinds first: the descriptor shares its file offset with the duplicate that standard error
// wrote through, so it stands at the end of the text.
std::string readDescriptor(int fd) {
  std::string text;
  char buffer[4096];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(n));
  return text;
}

// Runs bankvox's code with these arguments in `folder`, the console into
// memory and standard error into a memory file, so that nothing lands in
// the run's folder.
ProcessResult runHere(const std::vector<std::string>& arguments, const std::string& folder,
                      const LibraryLoader& loader) {
  char here[4096];
  const bool cwdKnown = getcwd(here, sizeof here) != nullptr;
  ProcessResult result;
  if (!cwdKnown || chdir(folder.c_str()) != 0) return result;

  std::fflush(stderr);
  const int savedErr = dup(STDERR_FILENO);
  const int err = memfd_create("stderr", MFD_CLOEXEC);
  dup2(err, STDERR_FILENO);
  char* out = nullptr;
  size_t outSize = 0;
  std::FILE* stream = open_memstream(&out, &outSize);
  {
    // The block ends the console before its stream is closed. The argv pointers refer into `all`,
    // which must not change once they are taken.
    Console console(stream);
    std::vector<std::string> all = {BANKVOX_EXE};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<const char*> argv;
    for (const std::string& argument : all) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    result.exitStatus = runProgram(static_cast<int>(all.size()), argv.data(), console, loader);
  }
  // open_memstream settles `out` and `outSize` on a flush or close, so they are read after this;
  // the buffer is then ours to free.
  std::fclose(stream);
  result.out.assign(out, outSize);
  std::free(out);
  std::fflush(stderr);
  dup2(savedErr, STDERR_FILENO);
  close(savedErr);
  result.err = readDescriptor(err);
  close(err);

  if (chdir(here) != 0) result.err += "the test's own folder is gone: " + std::string(here);
  return result;
}

// Our manager library as built, loaded as the program loads it.
LibraryHandle loadOurManager(const std::string&) { return loadLibrary(OUR_MANAGER_PATH); }

}  // namespace

InProcessRun::InProcessRun() { writeFile(dir_.file("scenario"), ""); }

void InProcessRun::scenario(const std::string& text) { writeFile(dir_.file("scenario"), text); }

ProcessResult InProcessRun::run(const std::vector<std::string>& arguments) {
  // Emptied for each run so that calls() covers the last one alone; the scenario file stays and
  // serves later runs until it is replaced.
  writeFile(dir_.file("calls"), "");
  setenv("FAKE_SFMAN_SCENARIO", dir_.file("scenario").c_str(), 1);
  setenv("FAKE_SFMAN_LOG", dir_.file("calls").c_str(), 1);
  ProcessResult result =
      runHere(arguments, dir_.path(), LibraryLoader{loadFake, fakeSymbol, releaseFake});
  unsetenv("FAKE_SFMAN_SCENARIO");
  unsetenv("FAKE_SFMAN_LOG");
  return result;
}

ProcessResult runInProcess(RealRun& run, const std::vector<std::string>& arguments) {
  const ProcessOptions& options = run.options();
  // The dynamic loader reads LD_PRELOAD at process start, the limits would bind the test itself,
  // and runHere supplies neither input nor a terminal. The result returned keeps exit status -1.
  if (options.environment.count("LD_PRELOAD") || options.fileSizeLimit || options.openFileLimit ||
      options.errorOnTerminal || !options.input.empty()) {
    ADD_FAILURE() << "only a process of its own shows this run: use RealRun::run";
    return {};
  }
  // The run's environment for the length of the call, then this process's
  // own again.
  std::map<std::string, std::optional<std::string>> saved;
  auto save = [&](const std::string& name) {
    // The first save wins: for a name both unset and set again, a second save would record it as
    // absent and lose the original value.
    if (saved.count(name)) return;
    const char* value = std::getenv(name.c_str());
    saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
  };
  // As a process gets them: what the run names wins over what it unsets.
  for (const std::string& name : options.unset) {
    save(name);
    unsetenv(name.c_str());
  }
  for (const auto& [name, value] : options.environment) {
    save(name);
    setenv(name.c_str(), value.c_str(), 1);
  }
  ProcessResult result = runHere(
      arguments, options.workingDirectory.empty() ? run.dir().path() : options.workingDirectory,
      LibraryLoader{loadOurManager, librarySymbol, freeLibrary});
  for (const auto& [name, value] : saved) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  return result;
}

std::string InProcessRun::calls() const { return readFile(dir_.file("calls")); }

std::vector<std::string> InProcessRun::callsOf(const std::vector<std::string>& words) const {
  return callsStartingWith(calls(), words);
}

}  // namespace bankvox::testing
