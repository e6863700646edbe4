#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include "sfman/dynamic_library.h"

namespace bankvox {

namespace {

std::string programFolder() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "";
  const std::string program(path, static_cast<size_t>(length));
  return program.substr(0, program.find_last_of('/'));
}

}  // namespace

LibraryHandle loadLibrary(const std::string& name) {
  if (void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) return library;
  if (name.find('/') != std::string::npos) return nullptr;
  // The RUNPATH search ($ORIGIN, $ORIGIN/../lib...) again by hand: the search
  // follows the caller of dlopen, and a sanitizer runtime that intercepts
  // dlopen becomes that caller, without our RUNPATH.
  const std::string folder = programFolder();
  if (folder.empty()) return nullptr;
  for (const std::string& candidate :
       {folder + "/" + name, folder + "/../lib/" + name, folder + "/../lib/bankvox/" + name})
    if (void* library = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) return library;
  return nullptr;
}

void* librarySymbol(LibraryHandle library, const char* name) {
  return dlsym(library, name);
}

void freeLibrary(LibraryHandle library) { dlclose(library); }

const char* managerLibraryName() { return "libsfman32.so"; }

}  // namespace bankvox
