#include <windows.h>

#include "sfman/dynamic_library.h"

namespace bankvox {

LibraryHandle loadLibrary(const std::string& name) {
  return reinterpret_cast<LibraryHandle>(LoadLibraryA(name.c_str()));
}

void* librarySymbol(LibraryHandle library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void freeLibrary(LibraryHandle library) { FreeLibrary(static_cast<HMODULE>(library)); }

const char* managerLibraryName() { return "SFMAN32.DLL"; }

}  // namespace bankvox
