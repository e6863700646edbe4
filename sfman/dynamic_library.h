// Run-time loading of a shared library, behind one OS-free interface.
#pragma once

#include <string>

namespace bankvox {

using LibraryHandle = void*;

// Null when the library cannot be loaded. A bare name takes the platform's
// usual search.
LibraryHandle loadLibrary(const std::string& name);
// Null when the library has no such export.
void* librarySymbol(LibraryHandle library, const char* name);
void freeLibrary(LibraryHandle library);
// Whether `address` lies in memory that holds data, not code: a manager's
// "SFManager" export is a table, and reading a function as one would call
// whatever its first bytes say.
bool isDataAddress(const void* address);

// How a client reaches its manager library: loads it, finds an export,
// lets it go. The system's loader by default; a test fills one with a
// manager table that lives in its own process.
struct LibraryLoader {
  LibraryHandle (*load)(const std::string& name) = loadLibrary;
  void* (*symbol)(LibraryHandle library, const char* name) = librarySymbol;
  void (*release)(LibraryHandle library) = freeLibrary;
};

// The manager library's file name on this platform.
const char* managerLibraryName();

}  // namespace bankvox
