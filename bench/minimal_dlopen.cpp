// The floor a run of bankvox is measured against: a C++ program that loads
// a shared library with dlopen and exits.
#include <dlfcn.h>

#include <cstdio>

int main(int argc, char** argv) {
  void* library = dlopen(argc > 1 ? argv[1] : "libsfman32.so", RTLD_NOW);
  if (!library) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  dlclose(library);
  return 0;
}
