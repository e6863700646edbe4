// A SoundFont device that exists only as bookkeeping: it checks and records
// what would be loaded, keeps its banks in a store file so that they outlive
// the process, and reads a SoundFont's structure but never its samples.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "manager/store/bank_store.h"
#include "manager/device/device.h"
#include "manager/platform/file_lock.h"

namespace sfman {

struct VirtualSettings {
  std::string name = "Virtual SoundFont Device";
  int64_t memory = 512ll * 1024 * 1024;
  std::string store;
  // How long a change waits for another process's lock on the store.
  std::chrono::milliseconds timeout{10000};
};

class VirtualDevice : public Device {
 public:
  explicit VirtualDevice(VirtualSettings settings);

  int32_t open() override;
  int32_t close() override;
  int32_t queryFree() override;
  int32_t caps(DeviceCaps& record) override;
  int32_t memory(int32_t& maximum, int32_t& available) override;
  uint16_t owner(uint16_t bank) override;
  int32_t bankName(uint16_t bank, std::string& name) override;
  int32_t bankFileName(uint16_t bank, std::string& path) override;
  int32_t load(uint16_t bank, const std::string& path) override;
  int32_t clear(uint16_t bank) override;
  int32_t presets(uint16_t bank, bankvox::PresetList& out) override;
  void release() override;

 private:
  // Reads the store once per open; the banks are answered from memory.
  bool ensureState();
  const FontRecord* font(uint16_t bank);
  Deadline deadline() const { return std::chrono::steady_clock::now() + settings_.timeout; }
  static Deadline markerDeadline() {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  }
  // Takes the marker, creating it, once this run has changed the store.
  void markOpen();

  VirtualSettings settings_;
  BankStore store_;
  BankState state_;
  bool stateLoaded_ = false;
  bool storeBroken_ = false;
  std::unique_ptr<FileLock> openMarker_;
};

}  // namespace sfman
