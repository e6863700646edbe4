// A manager library's export table, loaded and checked before its entry
// is called.
#include "sfman/manager_table.h"

#include "sfman/manager_call.h"

namespace bankvox {

// Loads a manager library by name and walks from its export to its function table, stopping at the
// first step that fails. Each failure after loading goes through fail, which releases the library
// and clears the handle, so only Loaded leaves a library for the caller to release.
ManagerLoad loadManagerTable(const std::string& name, const LibraryLoader& loader,
                             ManagerTable& table,
                             const std::function<bool(LibraryHandle)>& refuse) {
  table = ManagerTable{};
  table.library = loader.load(name);
  if (!table.library) return ManagerLoad::NotLoaded;
  const auto fail = [&](ManagerLoad why) {
    loader.release(table.library);
    table.library = nullptr;
    return why;
  };
  if (refuse && refuse(table.library)) return fail(ManagerLoad::Refused);
  table.entry = loader.symbol(table.library, "SFManager");
  if (!table.entry) return fail(ManagerLoad::NoExport);
  if (!isDataAddress(table.entry)) return fail(ManagerLoad::ExportIsCode);
  const SfManagerEntry function = *static_cast<const SfManagerEntry*>(table.entry);
  if (!function) return fail(ManagerLoad::NullEntry);
  table.entryCode = callManager(function, SFMAN_INTERFACE_VERSION, &table.api);
  // An entry that answers 0 but leaves api null is refused too.
  if (table.entryCode != 0 || !table.api) return fail(ManagerLoad::EntryRefused);
  return ManagerLoad::Loaded;
}

}  // namespace bankvox
