// The chip's units at the ends of the generators' ranges and past them,
// where the fixed-point formulas would shift by negative counts or
// overflow: every 16-bit amount a zone can sum to gives a register value
// (the sanitizer build checks each for undefined behaviour).
#include "manager/emux/chip_units.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace sfman::emux {
namespace {

TEST(ChipUnits, EverySixteenBitAmountGivesARegisterValue) {
  uint64_t sum = 0;
  for (int amount = INT16_MIN; amount <= INT16_MAX; ++amount) {
    sum += static_cast<unsigned>(
        delayUnits(amount) + attackHoldUnits(amount, amount) + decayUnits(amount) +
        sustainUnits(amount) + cutoffUnits(amount) + filterQUnits(amount) +
        pitchShiftUnits(amount) + cutoffShiftUnits(amount, 3) + cutoffShiftUnits(amount, 6) +
        tremoloUnits(amount) + lfoFrequencyUnits(amount) + static_cast<uint8_t>(panUnits(amount)) +
        effectSendUnits(amount) + attenuationUnits(amount));
  }
  EXPECT_GT(sum, 0u);
  for (const int32_t rate : {0, 1, 8000, 44100, 96000, INT32_MAX})
    sum += static_cast<uint16_t>(rateOffsetUnits(rate));
}

TEST(ChipUnits, TheRangesEndsAndWhatLiesPastThem) {
  struct Case {
    const char* what;
    int got, expected;
  };
  const Case cases[] = {
      {"no delay", delayUnits(-12000), 0x8000},
      {"the shortest attack, the longest hold", attackHoldUnits(-12000, -12000), 0x7f7f},
      {"centre", panUnits(0), 63},
      {"full left", panUnits(-500), 0},
      {"past full left", panUnits(-900), 0},
      {"full right", panUnits(500), 127},
      {"past full right", panUnits(900), 127},
      {"no send", effectSendUnits(0), 0},
      {"a full send", effectSendUnits(1000), 255},
      {"past a full send", effectSendUnits(1500), 255},
      {"a negative send", effectSendUnits(-10), 0},
      {"the filter open", cutoffUnits(13500), 255},
      {"no attenuation", attenuationUnits(0), 0},
      {"the chip's rate", rateOffsetUnits(44100), 0},
      {"an octave down", rateOffsetUnits(22050), -4096},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

}  // namespace
}  // namespace sfman::emux
