// The one way to the SoundFont manager: loads the library, keeps the
// current device and offers each manager function as an operation that
// returns a result code. It never prints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sfman/bank_presets.h"
#include "sfman/dynamic_library.h"
#include "sfman/result_codes.h"
#include "sfman/sfman_api.h"

namespace bankvox {

class SfManagerClient {
 public:
  // A manager that keeps a bank owning itself after every clear would hold
  // clearBank forever; this many requests is far more than any real one needs.
  static constexpr int kMaxClearRequests = 128;

  explicit SfManagerClient(std::string libraryName = managerLibraryName(),
                           LibraryLoader loader = {});
  virtual ~SfManagerClient();
  SfManagerClient(const SfManagerClient&) = delete;
  SfManagerClient& operator=(const SfManagerClient&) = delete;

  int32_t initialize();
  int32_t deviceCount();
  int32_t openDevice(int32_t device);
  int32_t closeDevice();
  bool isOpen() const { return open_; }
  int32_t currentDevice() const { return currentDevice_; }
  bool isDeviceFree(int32_t device);

  int32_t loadBank(int32_t bank, const char* fileName);
  int32_t clearBank(int32_t bank);
  int32_t clearAllBanks(bool includeBankZero);
  // The owning bank, or -1 when the bank is not in use.
  int32_t bankOwner(int32_t bank);
  int32_t bankName(int32_t bank, std::string& name);
  int32_t bankFileName(int32_t bank, std::string& fileName);
  int32_t deviceCaps(DeviceCaps& record);
  int32_t memoryInfo(int32_t& maximum, int32_t& available);
  // The presets of a bank of the open device, where the manager library
  // lists them (our own does); Support Invalid where it does not.
  int32_t bankPresets(int32_t bank, PresetList& presets);

 private:
  uint16_t device16() const { return static_cast<uint16_t>(currentDevice_); }

  std::string libraryName_;
  LibraryLoader loader_;
  LibraryHandle library_ = nullptr;
  BankPresetsFunction presets_ = nullptr;
  SfManagerApi* api_ = nullptr;
  int32_t currentDevice_ = -1;
  bool open_ = false;
};

}  // namespace bankvox
