#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <unistd.h>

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
