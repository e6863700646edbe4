// A FluidSynth server as a SoundFont device, reached over its TCP shell.
// The server cannot say which bank a font was loaded into, so the device
// keeps its own record, in a store like the virtual device's, and
// reconciles it with the server's font list at every open.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "manager/bank_store.h"
#include "manager/device.h"
#include "manager/fluid_shell.h"

namespace sfman {

struct FluidSettings {
  std::string host = "127.0.0.1";
  uint16_t port = 9800;
  std::string name;
  int64_t memory = 0;
  std::chrono::milliseconds connectTimeout{2000};
  std::chrono::milliseconds timeout{60000};
  std::string store;
};

class FluidDevice : public Device {
 public:
  explicit FluidDevice(FluidSettings settings);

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

 private:
  int32_t reconcile(BankState& state);
  int32_t adopt(BankState& state, int64_t id, const std::string& path);
  int32_t instBanks(int64_t id, std::vector<int>& banks);
  int32_t unload(int64_t id);
  int32_t loadInto(BankState& state, uint16_t bank, const std::string& path);

  FluidSettings settings_;
  BankStore store_;
  BankState state_;
  std::unique_ptr<FluidShell> shell_;
};

}  // namespace sfman
