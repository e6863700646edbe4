// The store file's form: one JSON document of a format number, the fonts,
// the pending loads and the owed unloads, each with the keys a newer
// version added kept as they were.
#pragma once

#include <string>

#include "manager/store/bank_state.h"

namespace sfman {

inline constexpr int kStoreFormat = 1;

// Texts that are not UTF-8 (paths and names are bytes) are stored
// replaced, for older readers, and exactly in a "...Hex" key beside them.
std::string encodeState(const BankState& state);
// False with a reason for anything that is not a sound store of our format,
// bytes after the document included.
bool decodeState(const std::string& text, BankState& state, std::string& why);
// The general JSON reader alone, which decodeState falls back to for a
// store in any form but our writer's own (store_own_form.h).
bool decodeStateAsJson(const std::string& text, BankState& state, std::string& why);

}  // namespace sfman
