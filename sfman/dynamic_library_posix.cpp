#include <dlfcn.h>

#include "sfman/dynamic_library.h"

namespace bankvox {

LibraryHandle loadLibrary(const std::string& name) {
  return dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* librarySymbol(LibraryHandle library, const char* name) {
  return dlsym(library, name);
}

void freeLibrary(LibraryHandle library) { dlclose(library); }

const char* managerLibraryName() { return "libsfman32.so"; }

}  // namespace bankvox
