#include <utility>

#include "sfman/result_codes.h"

namespace bankvox {

std::string sfErrorText(int32_t code) {
  static constexpr std::pair<int32_t, const char*> kTexts[] = {
      {0, "No Error"},
      {105, "Synth Invalid"},
      {106, "Bank Index Invalid"},
      {107, "Pathname Invalid"},
      {108, "Format Invalid"},
      {109, "Preset Index Invalid"},
      {111, "Access Not Permitted"},
      {112, "Version Invalid"},
      {113, "Device Invalid"},
      {114, "Support Invalid"},
      {115, "Invalid Sound Rom"},
      {116, "Not Static Memory"},
      {117, "Last Invalid"},
      {201, "Dll Busy"},
      {202, "Device Busy"},
      {203, "Resource Insufficient"},
      {204, "System Memory Insufficient"},
      {205, "Sound Memory Insufficient"},
      {206, "Last Contention"},
      {401, "Load Dll Failed"},
      {402, "Get Entrypoint Fail"},
      {403, "Device Not Found"},
      {404, "Interface Not Supported"},
      {405, "Last API"},
      {901, "Undefined Error"},
      {777001, "General Failure"},
      {777100, "Couldn't Get SFManager Function Table"},
      {777101, "Couldn't Get SFManager Interface"},
      {777102, "Invalid Device Number"},
      {777103, "Bank Could Not Be Cleared"},
  };
  for (const auto& [known, text] : kTexts)
    if (known == code) return text;
  return "Unknown Error";
}

}  // namespace bankvox
