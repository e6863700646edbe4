// Libraries loaded with LoadLibrary.
#include <windows.h>

#include "sfman/dynamic_library.h"

namespace bankvox {

// Maps the loader interface onto Win32 calls, carrying each HMODULE as an opaque LibraryHandle,
// and tells data from code by the protection of the page an address lies in.
LibraryHandle loadLibrary(const std::string& name) {
  return reinterpret_cast<LibraryHandle>(LoadLibraryA(name.c_str()));
}

void* librarySymbol(LibraryHandle library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void freeLibrary(LibraryHandle library) { FreeLibrary(static_cast<HMODULE>(library)); }

bool isDataAddress(const void* address) {
  MEMORY_BASIC_INFORMATION region;
  if (VirtualQuery(address, &region, sizeof region) != sizeof region) return false;
  constexpr DWORD kExecutable =
      PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  // Protect is undefined for free or reserved pages, so the committed state is tested before it.
  return region.State == MEM_COMMIT && !(region.Protect & kExecutable) &&
         !(region.Protect & (PAGE_NOACCESS | PAGE_GUARD));
}

const char* managerLibraryName() { return "SFMAN32.DLL"; }

}  // namespace bankvox
