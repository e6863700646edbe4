#include "manager/passthrough/passthrough_device.h"

#include <cstring>

#include "manager/platform/files.h"
#include "manager/platform/trusted_file.h"
#include "manager/platform/locations.h"
#include "sfman/device_caps.h"
#include "sfman/dynamic_library.h"
#include "sfman/manager_call.h"
#include "sfman/manager_table.h"
#include "sfman/result_codes.h"

namespace sfman {

namespace {
using bankvox::callManager;
using namespace bankvox::sf;  // the result codes
}  // namespace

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
    case bankvox::ManagerLoad::Loaded:
      return std::shared_ptr<ManagerLibrary>(
          new ManagerLibrary(table.library, table.api, std::move(file)));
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

PassThroughDevice::PassThroughDevice(std::shared_ptr<ManagerLibrary> library, uint16_t device,
                                     std::string name)
    : library_(std::move(library)), device_(device), name_(std::move(name)) {}

int32_t PassThroughDevice::open() {
  const auto function = library_->api().openDevice;
  return function ? callManager(function, device_) : kUndefinedError;
}

int32_t PassThroughDevice::close() {
  const auto function = library_->api().closeDevice;
  return function ? callManager(function, device_) : kUndefinedError;
}

int32_t PassThroughDevice::queryFree() {
  const auto function = library_->api().queryDeviceFree;
  return function ? callManager(function, device_) : kUndefinedError;
}

int32_t PassThroughDevice::caps(DeviceCaps& record) {
  const auto function = library_->api().getDeviceCaps;
  if (!function) return kUndefinedError;
  const int32_t code = callManager(function, device_, &record);
  if (code == 0 && !name_.empty())
    bankvox::caps::setField(record, bankvox::caps::kDeviceNameOffset,
                            bankvox::caps::kDeviceNameWidth, name_);
  return code;
}

int32_t PassThroughDevice::memory(int32_t& maximum, int32_t& available) {
  const auto function = library_->api().getMemoryStatus;
  return function ? callManager(function, device_, &maximum, &available) : kUndefinedError;
}

uint16_t PassThroughDevice::owner(uint16_t bank) {
  const auto function = library_->api().queryBankOwner;
  if (!function) return kNotInUse;
  uint16_t answer = bank;
  callManager(function, device_, &answer);
  return answer;
}

int32_t PassThroughDevice::text(bankvox::TextFunction function, uint16_t bank, std::string& text) {
  // The text is copied into our own caller's request later, under the
  // rules for a text that does not fit it.
  return function ? bankvox::queryBankText(function, device_, bank, text) : kUndefinedError;
}

int32_t PassThroughDevice::bankName(uint16_t bank, std::string& name) {
  return text(library_->api().getBankName, bank, name);
}

int32_t PassThroughDevice::bankFileName(uint16_t bank, std::string& path) {
  return text(library_->api().getBankFileName, bank, path);
}

int32_t PassThroughDevice::load(uint16_t bank, const std::string& path) {
  const auto function = library_->api().loadBank;
  if (!function) return kUndefinedError;
  LoadRequest request = {};
  request.nameLength = static_cast<uint32_t>(path.size() + 1);
  request.name = path.c_str();
  request.flags = 0;
  return callManager(function, device_, &bank, &request);
}

int32_t PassThroughDevice::clear(uint16_t bank) {
  const auto function = library_->api().clearBank;
  return function ? callManager(function, device_, &bank) : kUndefinedError;
}

}  // namespace sfman
