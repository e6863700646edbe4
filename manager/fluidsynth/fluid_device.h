// A FluidSynth server as a SoundFont device, reached over its TCP shell.
// The server cannot say which bank a font was loaded into, so the device
// keeps its own record, in a store like the virtual device's, and
// reconciles it with the server's font list at every open.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "manager/store/bank_store.h"
#include "manager/device.h"
#include "manager/fluidsynth/fluid_shell.h"

namespace sfman {

struct FluidSettings {
  std::string host = "127.0.0.1";
  uint16_t port = 9800;
  std::string name;
  int64_t memory = 0;
  std::chrono::milliseconds connectTimeout{2000};
  // One deadline for a whole run: lock waits, commands and reconciliation.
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
  // The deadline of this run, set by its first use of the server.
  FluidShell::Deadline deadline();
  // "<name> (<host>:<port>)", how refusals name the device.
  std::string label() const;
  int32_t reportFailure(int32_t code, const std::string& why);
  int32_t instBanks(int64_t id, std::vector<int>& banks);
  int32_t unload(int64_t id);
  // A record of a font the server already holds, its bank inferred.
  std::optional<FontRecord> describeServerFont(int64_t id, const std::string& path, int32_t& code);
  int32_t reconcile();

  FluidSettings settings_;
  BankStore store_;
  BankState state_;
  std::unique_ptr<FluidShell> shell_;
  std::optional<FluidShell::Deadline> deadline_;
};

}  // namespace sfman
