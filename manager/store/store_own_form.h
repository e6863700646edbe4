// A reader for the store as our own writer writes it: no white space, no
// key it does not know, none twice, numbers without sign or fraction. It
// reads such a file at a few instructions a byte, where the general JSON
// reader spends well over a hundred, and gives up at the first byte that
// differs from that form, leaving the file to the general reader.
#pragma once

#include <string_view>

#include "manager/store/bank_state.h"

namespace sfman {

// True with `state` when `text` is a store in our writer's own form that the
// general reader would read into the same state; false, with `state`
// untouched, for anything else, sound or not.
bool readOwnForm(std::string_view text, BankState& state);

}  // namespace sfman
