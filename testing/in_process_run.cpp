#include "testing/in_process_run.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/command_sequence.h"
#include "console/console.h"
#include "sfman/sfman_api.h"
#include "testing/bankvox_run.h"

extern SfManagerEntry fakeManagerExport[];

namespace bankvox::testing {

namespace {

LibraryHandle loadFake(const std::string&) { return fakeManagerExport; }
void* fakeSymbol(LibraryHandle, const char* name) {
  return std::strcmp(name, "SFManager") == 0 ? fakeManagerExport : nullptr;
}
void releaseFake(LibraryHandle) {}

std::string readDescriptor(int fd) {
  std::string text;
  char buffer[4096];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(n));
  return text;
}

}  // namespace

InProcessRun::InProcessRun() { writeFile(dir_.file("scenario"), ""); }

void InProcessRun::scenario(const std::string& text) { writeFile(dir_.file("scenario"), text); }

ProcessResult InProcessRun::run(const std::vector<std::string>& arguments) {
  writeFile(dir_.file("calls"), "");
  setenv("FAKE_SFMAN_SCENARIO", dir_.file("scenario").c_str(), 1);
  setenv("FAKE_SFMAN_LOG", dir_.file("calls").c_str(), 1);
  char here[4096];
  const bool cwdKnown = getcwd(here, sizeof here) != nullptr;
  ProcessResult result;
  if (!cwdKnown || chdir(dir_.path().c_str()) != 0) return result;

  // Standard error into memory for the run, so that nothing lands in the
  // run's folder.
  std::fflush(stderr);
  const int savedErr = dup(STDERR_FILENO);
  const int err = memfd_create("stderr", MFD_CLOEXEC);
  dup2(err, STDERR_FILENO);
  char* out = nullptr;
  size_t outSize = 0;
  std::FILE* stream = open_memstream(&out, &outSize);
  {
    Console console(stream);
    std::vector<std::string> all = {BANKVOX_EXE};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<const char*> argv;
    for (const std::string& argument : all) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    result.exitStatus = runProgram(static_cast<int>(all.size()), argv.data(), console,
                                   LibraryLoader{loadFake, fakeSymbol, releaseFake});
  }
  std::fclose(stream);
  result.out.assign(out, outSize);
  std::free(out);
  std::fflush(stderr);
  dup2(savedErr, STDERR_FILENO);
  close(savedErr);
  result.err = readDescriptor(err);
  close(err);

  if (chdir(here) != 0) result.err += "the test's own folder is gone: " + std::string(here);
  unsetenv("FAKE_SFMAN_SCENARIO");
  unsetenv("FAKE_SFMAN_LOG");
  return result;
}

std::string InProcessRun::calls() const { return readFile(dir_.file("calls")); }

std::vector<std::string> InProcessRun::callsOf(const std::vector<std::string>& words) const {
  return callsStartingWith(calls(), words);
}

}  // namespace bankvox::testing
