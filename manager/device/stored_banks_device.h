// A device whose banks are what its store records: its bank queries are
// answered from the state it last read, the same way for every such
// backend.
#pragma once

#include <cstdint>
#include <string>

#include "manager/device/device.h"
#include "manager/store/bank_state.h"
#include "manager/store/bank_store.h"

namespace sfman {

class StoredBanksDevice : public Device {
 public:
  uint16_t owner(uint16_t bank) final;
  int32_t bankName(uint16_t bank, std::string& name) final;
  int32_t bankFileName(uint16_t bank, std::string& path) final;

 protected:
  // The banks as last read; null when they cannot be told (a store that
  // cannot be read).
  virtual const BankState* recordedBanks() = 0;

 private:
  // The font that holds `bank`, or null with the code to answer.
  const FontRecord* holder(uint16_t bank, int32_t& code);
};

// A stored-banks device whose store is read once per open, at the first
// query that needs it, and answered from memory after (the virtual device,
// the card): a store that cannot be read is said once and refuses them.
class StoreBackedDevice : public StoredBanksDevice {
 protected:
  explicit StoreBackedDevice(const std::string& storePath) : store_(storePath) {}

  const BankState* recordedBanks() final { return ensureState() ? &state_ : nullptr; }
  // False, reported the first time, when the store cannot be read.
  bool ensureState();
  // The next query reads the store again (a new open).
  void rereadState() { stateLoaded_ = false; }
  // The font that owns `bank`, and its file's preset headers: Device
  // Invalid for a store that cannot be read, Bank Index Invalid for a bank
  // that owns no font, the file's refusal (reported) for one that cannot
  // be read.
  int32_t ownerPresets(uint16_t bank, const FontRecord*& record,
                       std::vector<PresetHeader>& presets);

  BankStore store_;
  BankState state_;

 private:
  bool stateLoaded_ = false;
  bool storeBroken_ = false;
};

}  // namespace sfman
