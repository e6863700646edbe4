// A device whose banks are what its store records: its bank queries are
// answered from the state it last read, the same way for every such
// backend.
#pragma once

#include <cstdint>
#include <string>

#include "manager/device/device.h"
#include "manager/store/bank_state.h"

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

}  // namespace sfman
