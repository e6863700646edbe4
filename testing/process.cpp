// Child processes for the tests: started with an environment of the
// test's, waited for, and their outputs and ends read.
#include "testing/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Starts child programs with fork and execve, in an environment merged from this process's own and
// the options. ExecVectors prepares the arrays before the fork, and its exec() applies folder and
// limits in the child. spawnProcess returns a pid at once, which waitProcess later reaps;
// runProcess feeds the input, gathers both outputs until they close, and reaps the child itself.
extern char** environ;

namespace bankvox::testing {

namespace {

// Removals come before additions, so a name in both ends up set. Entries split at the first equals
// sign: A=b=c gives A the value b=c.
std::vector<std::string> childEnvironment(const ProcessOptions& options) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    if (equals) merged[std::string(*entry, static_cast<size_t>(equals - *entry))] = equals + 1;
  }
  for (const std::string& name : options.unset) merged.erase(name);
  for (const auto& [name, value] : options.environment) merged[name] = value;
  std::vector<std::string> result;
  for (const auto& [name, value] : merged) result.push_back(name + "=" + value);
  return result;
}

// The argument and environment vectors execve takes, kept alive together.
struct ExecVectors {
  // The pointers refer into this object's own strings, so it must not be copied or changed before
  // exec. Filling them before fork spares the child allocations, which could deadlock on a heap
  // lock another thread held.
  ExecVectors(const std::vector<std::string>& argv, const ProcessOptions& options)
      : arguments(argv), environment(childEnvironment(options)) {
    for (std::string& a : arguments) args.push_back(a.data());
    args.push_back(nullptr);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  // Runs in the child, so folder and limits leave the test alone. execve searches no PATH, and a
  // relative argv[0] is resolved after the chdir. Status 126 means the folder could not be
  // entered, 127 that the program did not start.
  [[noreturn]] void exec(const ProcessOptions& options) {
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0)
      _exit(126);
    if (options.fileSizeLimit > 0) {
      // Ignored, the signal makes an oversized write fail with EFBIG instead.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit = {static_cast<rlim_t>(options.fileSizeLimit),
                            static_cast<rlim_t>(options.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.openFileLimit > 0) {
      const rlimit limit = {static_cast<rlim_t>(options.openFileLimit),
                            static_cast<rlim_t>(options.openFileLimit)};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  std::vector<std::string> arguments, environment;
  std::vector<char*> args, envp;
};

}  // namespace

int spawnProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  ExecVectors vectors(argv, options);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    vectors.exec(options);
  }
  return pid;
}

int waitProcess(int pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  ProcessResult result;
  int out[2], err[2], in[2];
  if (pipe(out) != 0 || pipe(err) != 0 || pipe(in) != 0) return result;
  std::string terminal;
  if (options.errorOnTerminal) {
    // The terminal's other side takes the place of the error pipe's.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || !ptsname(master))
      return result;
    terminal = ptsname(master);
    close(err[0]);
    err[0] = master;
  }
  ExecVectors vectors(argv, options);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    if (!terminal.empty()) {
      const int slave = open(terminal.c_str(), O_RDWR | O_NOCTTY);
      dup2(slave, 2);
      close(slave);
    } else {
      dup2(err[1], 2);
    }
    // A copy of in[1] left in the child would hold its own input open, and the program would never
    // read the end of it.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    vectors.exec(options);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  signal(SIGPIPE, SIG_IGN);
  if (!options.input.empty() && write(in[1], options.input.data(), options.input.size()) < 0) {
  }
  close(in[1]);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  char buffer[65536];
  // Both outputs are drained together, so a program filling one pipe is not stuck while the other
  // is read. A background child that inherited the write ends prolongs the loop until it closes
  // them.
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      // A pipe ends with 0, a terminal whose other side closed with an error; either way the fd
      // becomes -1, which poll skips.
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace bankvox::testing
