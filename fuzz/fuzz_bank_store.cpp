// Any bytes as a bank store: refused, or read into a state that is stored
// again as the same state; what the reader of our own form reads, the
// general reader reads into the same state.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "manager/store/bank_state.h"
#include "manager/store/store_format.h"
#include "manager/store/store_own_form.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  sfman::BankState state;
  std::string why;
  sfman::BankState own;
  if (sfman::readOwnForm(text, own) &&
      (!sfman::decodeStateAsJson(text, state, why) || !(state == own)))
    std::abort();
  if (!sfman::decodeState(text, state, why)) return 0;
  const std::string stored = sfman::encodeState(state);
  sfman::BankState again;
  if (!sfman::decodeState(stored, again, why) || sfman::encodeState(again) != stored) std::abort();
  for (const sfman::FontRecord& font : state.fonts())
    if (state.owner(font.bank) != font.bank) std::abort();
  return 0;
}
