// The preset list that our library hands out beside the interface, as
// tab-separated records.
#include "sfman/bank_presets.h"

#include <cstring>
#include <optional>

#include "base/tab_fields.h"
#include "base/whole_number.h"
#include "sfman/manager_call.h"
#include "sfman/result_codes.h"

namespace bankvox {

// Fetches a bank's presets through the library's export and converts them between structs and
// tab-separated text. queryBankPresets passes its buffer to the export by way of callManager,
// measures the text that comes back and hands it to decodePresets. encodePresets writes the format
// decodePresets reads, so a change to the fields, their order or their fixed words must be made in
// both.
int32_t queryBankPresets(BankPresetsFunction function, uint16_t device, uint16_t bank,
                         PresetList& presets) {
  presets = {};
  constexpr uint32_t kFirstSize = 1u << 16, kLargest = 1u << 24;
  std::vector<char> buffer(kFirstSize);
  for (int attempt = 0; attempt < 2; ++attempt) {
    TextRequest request;
    request.size = static_cast<uint32_t>(buffer.size());
    request.buffer = buffer.data();
    buffer[0] = '\0';
    const int32_t result = callManager(function, device, bank, &request);
    // Only the first attempt may grow the buffer: a request for 70000 bytes after the first 65536
    // gets one retry at that size. A size that is no larger, or above 16 MB, falls through and
    // returns the manager's code.
    if (result == sf::kResourceInsufficient && attempt == 0 && request.size > buffer.size() &&
        request.size <= kLargest) {
      buffer.assign(request.size, '\0');
      continue;
    }
    if (result != 0) return result;
    if (request.buffer != buffer.data()) return sf::kUndefinedError;
    const size_t length = strnlen(buffer.data(), buffer.size());
    if (length == buffer.size()) return sf::kUndefinedError;  // no end within the buffer
    return decodePresets({buffer.data(), length}, presets) ? 0 : sf::kUndefinedError;
  }
  return sf::kResourceInsufficient;
}

std::string encodePresets(const PresetList& list) {
  std::string text = list.samplesOnDemand ? "samples\ton-demand\n" : "samples\twhole\n";
  for (const BankPreset& preset : list.presets) {
    text += std::to_string(preset.bank);
    text += '\t';
    text += std::to_string(preset.program);
    text += preset.drumKit ? "\tdrum\t" : "\tmelodic\t";
    // A raw tab or newline in either text would shift or split the record, so both are escaped.
    text += escapeField(preset.hiddenBy);
    text += '\t';
    text += escapeField(preset.name);
    text += '\n';
  }
  return text;
}

bool decodePresets(std::string_view text, PresetList& list) {
  // Cleared first, so a false return leaves just the presets decoded before the bad line.
  list = {};
  std::vector<std::string> fields;
  const size_t first = text.find('\n');
  if (first == std::string_view::npos || !splitRecord(text.substr(0, first), fields) ||
      fields.size() != 2 || fields[0] != "samples" ||
      (fields[1] != "on-demand" && fields[1] != "whole"))
    return false;
  list.samplesOnDemand = fields[1] == "on-demand";
  text.remove_prefix(first + 1);
  while (!text.empty()) {
    const size_t end = text.find('\n');
    // The last line needs its newline too, so a text cut off mid-record is refused.
    if (end == std::string_view::npos) return false;
    if (!splitRecord(text.substr(0, end), fields) || fields.size() != 5) return false;
    text.remove_prefix(end + 1);
    // The int32_t casts below rely on these bounds.
    const NumberForm bankForm{.sign = true, .least = INT32_MIN, .most = INT32_MAX, .maxDigits = 11};
    const NumberForm programForm{.most = 65535, .maxDigits = 5};
    const std::optional<int64_t> bank = readWholeNumber(fields[0], bankForm);
    const std::optional<int64_t> program = readWholeNumber(fields[1], programForm);
    if (!bank || !program || (fields[2] != "drum" && fields[2] != "melodic")) return false;
    BankPreset preset;
    preset.bank = static_cast<int32_t>(*bank);
    preset.program = static_cast<int32_t>(*program);
    preset.drumKit = fields[2] == "drum";
    preset.hiddenBy = std::move(fields[3]);
    preset.name = std::move(fields[4]);
    list.presets.push_back(std::move(preset));
  }
  return true;
}

}  // namespace bankvox
