// A bank's text asked of a manager, whatever length it answers with.
#include "sfman/text_query.h"

#include <cstring>

#include "sfman/manager_call.h"
#include "sfman/result_codes.h"

namespace bankvox {

// Lends the manager a stack buffer through a request, then reads whatever address the request
// holds afterwards. A text at another address is copied whole; one in our buffer is bounded by the
// buffer's size.
int32_t queryBankText(TextFunction function, uint16_t device, uint16_t bank, std::string& text) {
  text.clear();
  char buffer[1024];
  buffer[0] = '\0';
  buffer[sizeof buffer - 1] = '\0';
  TextRequest request;
  request.size = sizeof buffer - 1;
  request.buffer = buffer;
  const int32_t result = callManager(function, device, &bank, &request);
  if (result != 0) return result;
  if (!request.buffer) return sf::kUndefinedError;
  if (request.buffer != buffer) {
    text.assign(request.buffer);
    return 0;
  }
  text.assign(buffer, strnlen(buffer, sizeof buffer));
  // 1021 characters pass; 1022, the most that fit in 1023 with the zero, may be a cut text.
  if (text.size() + 1 >= sizeof buffer - 1) {
    text.clear();
    return sf::kPathnameInvalid;
  }
  return 0;
}

}  // namespace bankvox
