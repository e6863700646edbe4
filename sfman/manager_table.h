// Loading a manager library and asking it for its function table: the one
// way for the client and for a device that hands requests on to another
// manager.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "sfman/dynamic_library.h"
#include "sfman/sfman_api.h"

namespace bankvox {

enum class ManagerLoad {
  Loaded,
  NotLoaded,     // the library cannot be loaded
  Refused,       // the caller's look at the loaded library refused it
  NoExport,      // no "SFManager" export
  ExportIsCode,  // the export is a function, not a table
  NullEntry,     // the table's entry is null
  EntryRefused,  // the entry answered `entryCode`, or no table
};

struct ManagerTable {
  LibraryHandle library = nullptr;  // let go by the caller once Loaded
  const void* entry = nullptr;      // the export
  SfManagerApi* api = nullptr;
  int32_t entryCode = 0;
};

// Loads `name` through `loader` and asks the entry for the table of our
// interface version. `refuse`, when given, sees the loaded library before
// its entry is called. On anything but Loaded the library is let go again.
ManagerLoad loadManagerTable(const std::string& name, const LibraryLoader& loader,
                             ManagerTable& table,
                             const std::function<bool(LibraryHandle)>& refuse = {});

}  // namespace bankvox
