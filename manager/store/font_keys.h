// The keys of a font entry in the store, known alike to the general reader
// and to the reader of our writer's own form.
#pragma once

#include <cstddef>

namespace sfman {

enum FontKey : size_t {
  kBank,
  kPath,
  kPathHex,
  kName,
  kNameHex,
  kSampleBytes,
  kBanks,
  kFontId,
  kUntil,
  kOnDemand,
  kReason,
  kReasonHex,
  kFontKeyCount
};

// In the order of FontKey.
inline constexpr const char* kFontKeys[kFontKeyCount] = {
    "bank",  "path",   "pathHex", "name",     "nameHex", "sampleBytes",
    "banks", "fontId", "until",   "onDemand", "reason",  "reasonHex"};

}  // namespace sfman
