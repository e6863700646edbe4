// The interface's result codes as the texts a run prints.
#include "sfman/result_codes.h"

namespace bankvox {

std::string sfErrorText(int32_t code) {
  for (const auto& [known, text] : sf::kResultTexts)
    if (known == code) return text;
  return "Unknown Error";
}

}  // namespace bankvox
