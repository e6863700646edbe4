// A manager library is loaded by the descriptor that was checked, never by
// a name that a search could take elsewhere.
#include "manager/passthrough/manager_library.h"

#include <map>
#include <mutex>

#include "manager/device/device.h"
#include "manager/platform/files.h"
#include "manager/platform/locations.h"
#include "sfman/dynamic_library.h"
#include "sfman/manager_call.h"
#include "sfman/manager_table.h"

namespace sfman {

using bankvox::callManager;

ManagerLibrary::ManagerLibrary(void* handle, SfManagerApi* api, std::unique_ptr<TrustedFile> file)
    : handle_(handle), api_(api), file_(std::move(file)) {}

ManagerLibrary::~ManagerLibrary() { bankvox::freeLibrary(handle_); }

std::shared_ptr<ManagerLibrary> ManagerLibrary::load(const std::string& path,
                                                     std::unique_ptr<TrustedFile> file,
                                                     std::string& why) {
  // A bare name would be searched for, and the search finds our own first.
  if (!isAbsolutePath(path)) {
    why = path + ": not a full path";
    return nullptr;
  }
  if (checkReadableFile(path) != FileCheck::Readable) {
    why = path + ": no such file, or one that cannot be read";
    return nullptr;
  }
  // Kept only while some device uses it: each of a library's devices, and
  // a library named by several devices, shares one load.
  static std::mutex guard;
  static std::map<std::string, std::weak_ptr<ManagerLibrary>> loaded;
  const std::lock_guard<std::mutex> hold(guard);
  if (std::shared_ptr<ManagerLibrary> known = loaded[path].lock()) return known;
  if (!file) {
    why = path + ": no such file, or one that cannot be read";
    return nullptr;
  }
  bankvox::ManagerTable table;
  // Ours by its handle, or a copy of ours by the identity it exports: its
  // entry is never called, from inside our own call.
  const auto ours = [](bankvox::LibraryHandle handle) {
    return isOwnLibrary(handle) || bankvox::librarySymbol(handle, kIdentitySymbol);
  };
  switch (bankvox::loadManagerTable(file->openedPath(), bankvox::LibraryLoader{}, table, ours)) {
    case bankvox::ManagerLoad::Loaded: {
      std::shared_ptr<ManagerLibrary> library(
          new ManagerLibrary(table.library, table.api, std::move(file)));
      loaded[path] = library;
      return library;
    }
    case bankvox::ManagerLoad::NotLoaded:
      why = path + ": cannot be loaded";
      break;
    case bankvox::ManagerLoad::Refused:
      why = path + ": our own manager library, which cannot pass through to itself";
      break;
    case bankvox::ManagerLoad::ExportIsCode:
      why = path + ": its SFManager export is code, not a table";
      break;
    case bankvox::ManagerLoad::NoExport:
    case bankvox::ManagerLoad::NullEntry:
      why = path + ": has no SFManager export";
      break;
    case bankvox::ManagerLoad::EntryRefused:
      why = path + ": its entry refused (code " + std::to_string(table.entryCode) + ")";
      break;
  }
  return nullptr;
}

int32_t ManagerLibrary::deviceCount() const {
  uint16_t count = 0;
  if (!api_->getDeviceCount || callManager(api_->getDeviceCount, &count) != 0) return 0;
  return count;
}

}  // namespace sfman
