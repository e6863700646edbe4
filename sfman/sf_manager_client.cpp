// The manager's interface as calls with C++ arguments.
#include "sfman/sf_manager_client.h"

#include "sfman/manager_call.h"
#include "sfman/manager_table.h"
#include "sfman/text_query.h"

#include <cstring>
#include <utility>

namespace bankvox {

// Turns C++ arguments into the 16-bit numbers, pointers and request records of the manager's
// function table and hands its result codes back. initialize must succeed first, because the
// operations that reach the manager use api_ unchecked. openDevice then sets the current device,
// which device16 passes to the bank, caps and memory calls. The destructor closes an open device
// before it releases the library, since the close runs code in that library.
SfManagerClient::SfManagerClient(std::string libraryName, LibraryLoader loader)
    : libraryName_(std::move(libraryName)), loader_(loader) {}

SfManagerClient::~SfManagerClient() {
  if (open_) closeDevice();
  if (library_) loader_.release(library_);
}

int32_t SfManagerClient::initialize() {
  // A repeated call lets the earlier library go first; the pointers below came from it and must
  // not outlive it.
  if (library_) loader_.release(library_);
  library_ = nullptr;
  api_ = nullptr;
  presets_ = nullptr;
  ManagerTable table;
  switch (loadManagerTable(libraryName_, loader_, table)) {
    case ManagerLoad::Loaded:
      library_ = table.library;
      api_ = table.api;
      // Optional: without this symbol loading still succeeds and only bankPresets is refused.
      presets_ =
          reinterpret_cast<BankPresetsFunction>(loader_.symbol(library_, kBankPresetsSymbol));
      return sf::kNoError;
    case ManagerLoad::NotLoaded:
    case ManagerLoad::Refused:
      return sf::kGeneralFailure;
    case ManagerLoad::NoExport:
    case ManagerLoad::ExportIsCode:
      return sf::kNoFunctionTable;
    case ManagerLoad::NullEntry:
    case ManagerLoad::EntryRefused:
      return sf::kNoInterface;
  }
  return sf::kGeneralFailure;
}

int32_t SfManagerClient::deviceCount() {
  // A manager that does not write the count is taken to have no device.
  uint16_t count = 0;
  callManager(api_->getDeviceCount, &count);
  return count;
}

int32_t SfManagerClient::openDevice(int32_t device) {
  // Checked before anything is closed, so a bad number leaves the open device as it was.
  if (device < 0 || device >= deviceCount()) return sf::kInvalidDeviceNumber;
  if (open_) closeDevice();
  // Set before the manager answers, so a refused open still counts as open and gets its close.
  currentDevice_ = device;
  open_ = true;
  return callManager(api_->openDevice, static_cast<uint16_t>(device));
}

int32_t SfManagerClient::closeDevice() {
  // With nothing open, -1 goes out as 65535.
  const int32_t result = callManager(api_->closeDevice, device16());
  currentDevice_ = -1;
  open_ = false;
  return result;
}

bool SfManagerClient::isDeviceFree(int32_t device) {
  return callManager(api_->queryDeviceFree, static_cast<uint16_t>(device)) == 0;
}

int32_t SfManagerClient::loadBank(int32_t bank, const char* fileName) {
  // The manager sees 16 bits; a wider number would load some other bank
  // while every message names this one.
  if (bank < 0 || bank > 0xFFFF) return sf::kBankIndexInvalid;
  uint16_t bank16 = static_cast<uint16_t>(bank);
  LoadRequest request;
  request.nameLength = static_cast<uint32_t>(std::strlen(fileName) + 1);
  request.name = fileName;
  request.flags = 0;
  return callManager(api_->loadBank, device16(), &bank16, &request);
}

int32_t SfManagerClient::clearBank(int32_t bank) {
  for (int request = 0; request < kMaxClearRequests; ++request) {
    // Filled afresh for each request, since the manager gets its address and may write to it.
    uint16_t bank16 = static_cast<uint16_t>(bank);
    const int32_t result = callManager(api_->clearBank, device16(), &bank16);
    if (result != 0) return result;
    if (bankOwner(bank) != bank) return sf::kNoError;
  }
  return sf::kBankNotCleared;
}

int32_t SfManagerClient::clearAllBanks(bool includeBankZero) {
  for (int32_t bank = includeBankZero ? 0 : 1; bank <= 127; ++bank) {
    // Skips unused banks, which answer -1, and banks that belong to another.
    if (bankOwner(bank) != bank) continue;
    const int32_t result = clearBank(bank);
    if (result != 0) return result;
  }
  return sf::kNoError;
}

int32_t SfManagerClient::bankOwner(int32_t bank) {
  uint16_t answer = static_cast<uint16_t>(bank);
  callManager(api_->queryBankOwner, device16(), &answer);
  // Only 0xFFFF means no owner; 32768 stays a bank number.
  return answer == 0xFFFF ? -1 : static_cast<int32_t>(answer);
}

int32_t SfManagerClient::bankName(int32_t bank, std::string& name) {
  return queryBankText(api_->getBankName, device16(), static_cast<uint16_t>(bank), name);
}

int32_t SfManagerClient::bankFileName(int32_t bank, std::string& fileName) {
  return queryBankText(api_->getBankFileName, device16(), static_cast<uint16_t>(bank), fileName);
}

int32_t SfManagerClient::bankPresets(int32_t bank, PresetList& presets) {
  presets = {};
  if (!presets_) return sf::kSupportInvalid;
  return queryBankPresets(presets_, device16(), static_cast<uint16_t>(bank), presets);
}

int32_t SfManagerClient::deviceCaps(DeviceCaps& record) {
  return callManager(api_->getDeviceCaps, device16(), &record);
}

int32_t SfManagerClient::memoryInfo(int32_t& maximum, int32_t& available) {
  // Zeroed so that a manager that writes nothing yields 0 for both, even on failure.
  int32_t max32 = 0;
  int32_t avail32 = 0;
  const int32_t result = callManager(api_->getMemoryStatus, device16(), &max32, &avail32);
  maximum = max32;
  available = avail32;
  return result;
}

}  // namespace bankvox
