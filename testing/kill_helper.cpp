// Preloaded into a program under test (LD_PRELOAD), it kills the program
// with SIGKILL at the N-th call, BANKVOX_KILL_AT=N, of rename, renameat,
// unlink, unlinkat, fsync, send or recv, before the call takes effect: a
// test can stop a run at every step that changes what is on disk or that
// talks to a server, and look at what the next run finds.
#include <dlfcn.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// The program's own process: a child it forks (a session's keeper) keeps
// the count it inherited, but is not the program and is never killed here,
// as a signal to the program would not reach it either.
const pid_t program = getpid();

void step() {
  static long left = [] {
    const char* at = std::getenv("BANKVOX_KILL_AT");
    return at ? std::atol(at) : 0L;
  }();
  if (getpid() != program) return;
  if (left > 0 && --left == 0) kill(getpid(), SIGKILL);
}

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int rename(const char* from, const char* to) {
  step();
  static const auto original = real<int (*)(const char*, const char*)>("rename");
  return original(from, to);
}

__attribute__((visibility("default"))) int unlink(const char* path) {
  step();
  static const auto original = real<int (*)(const char*)>("unlink");
  return original(path);
}

__attribute__((visibility("default"))) int renameat(int fromFolder, const char* from, int toFolder,
                                                    const char* to) {
  step();
  static const auto original = real<int (*)(int, const char*, int, const char*)>("renameat");
  return original(fromFolder, from, toFolder, to);
}

__attribute__((visibility("default"))) int unlinkat(int folder, const char* path, int flags) {
  step();
  static const auto original = real<int (*)(int, const char*, int)>("unlinkat");
  return original(folder, path, flags);
}

__attribute__((visibility("default"))) ssize_t send(int fd, const void* bytes, size_t length,
                                                    int flags) {
  step();
  static const auto original = real<ssize_t (*)(int, const void*, size_t, int)>("send");
  return original(fd, bytes, length, flags);
}

__attribute__((visibility("default"))) ssize_t recv(int fd, void* bytes, size_t length, int flags) {
  step();
  static const auto original = real<ssize_t (*)(int, void*, size_t, int)>("recv");
  return original(fd, bytes, length, flags);
}

__attribute__((visibility("default"))) int fsync(int fd) {
  step();
  static const auto original = real<int (*)(int)>("fsync");
  return original(fd);
}

}  // extern "C"
