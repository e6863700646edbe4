// How a bank's name or file name is asked of a manager library and read
// back: one reading for the client and for a device that hands requests on
// to another manager.
#pragma once

#include <cstdint>
#include <string>

#include "sfman/sfman_api.h"

namespace bankvox {

using TextFunction = int32_t(SFMAN_CALL*)(uint16_t device, uint16_t* bank, TextRequest* request);

// Calls `function` for `bank` of `device` with a request for a buffer of
// ours (1023, the last of its 1024 bytes zero). On 0 the text is the
// zero-terminated one at the address the request holds after the call: our
// buffer, or a text of the manager's own, which runs in this process and is
// as trusted as the call itself. On any other result the text is empty and
// the manager's code is returned. A text that fills our buffer to its last
// byte may have been cut (a cut path names another file): Pathname
// Invalid. An address set to null on success: Undefined Error.
int32_t queryBankText(TextFunction function, uint16_t device, uint16_t bank, std::string& text);

}  // namespace bankvox
