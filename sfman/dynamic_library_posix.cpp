// Libraries loaded with dlopen, a bare name searched for by hand.
#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/path_text.h"
#include "sfman/dynamic_library.h"

namespace bankvox {

namespace {

std::string programFolder() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "";
  const std::string program(path, static_cast<size_t>(length));
  return program.substr(0, lastSeparator(program, PathRule::Posix));
}

}  // namespace

// The folders a bare name is looked for in, in the dynamic linker's order
// but by hand: the program carries no RUNPATH, since the linker would search
// one for every library it loads (libc.so.6 first, a dozen failed opens an
// entry), and a sanitizer runtime that intercepts dlopen would become the
// caller whose RUNPATH counts. LD_LIBRARY_PATH's empty entries, the current
// folder to the linker, are skipped: a run must not load whatever library
// the folder it was started in holds.
LibraryHandle loadLibrary(const std::string& name) {
  if (name.find('/') != std::string::npos) return dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  std::vector<std::string> folders;
  if (const char* chosen = std::getenv("LD_LIBRARY_PATH")) {
    std::string_view rest(chosen);
    while (!rest.empty()) {
      const size_t end = std::min(rest.find(':'), rest.size());
      if (end > 0) folders.emplace_back(rest.substr(0, end));
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
  }
  const std::string own = programFolder();
  if (!own.empty()) {
    folders.push_back(own);
    folders.push_back(own + "/../" BANKVOX_INSTALLED_LIBRARY_DIR);
  }
  for (const std::string& folder : folders)
    if (void* library = dlopen((folder + "/" + name).c_str(), RTLD_NOW | RTLD_LOCAL))
      return library;
  // Last, the system's own folders, as a library installed there is found.
  return dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* librarySymbol(LibraryHandle library, const char* name) { return dlsym(library, name); }

void freeLibrary(LibraryHandle library) { dlclose(library); }

bool isDataAddress(const void* address) {
  // The loaded segment that holds the address says what it is.
  struct Search {
    uintptr_t address;
    int verdict;  // -1 not found, 0 code, 1 data
  } search = {reinterpret_cast<uintptr_t>(address), -1};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& segment = info->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD) continue;
          const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
          if (s->address >= start && s->address - start < segment.p_memsz) {
            s->verdict = (segment.p_flags & PF_X) ? 0 : 1;
            return 1;
          }
        }
        return 0;
      },
      &search);
  return search.verdict == 1;
}

const char* managerLibraryName() { return "libsfman32.so"; }

}  // namespace bankvox
