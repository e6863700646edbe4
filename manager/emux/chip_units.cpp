// The chip's fixed-point formulas work on 32-bit registers: a value is
// shifted up 16 bits, divided, and its fraction shifted down by its whole
// part. Amounts far outside a generator's range wrap and take shift counts
// modulo 32 there, so the helpers below do the same, defined for every
// input, instead of leaving those amounts to undefined behaviour.
#include "manager/emux/chip_units.h"

#include <algorithm>
#include <cmath>

namespace sfman::emux {

namespace {

int32_t shiftedUp16(int64_t value) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value) << 16));
}

// 0x10000 | fraction, shifted down by 16 minus the whole part, the count
// taken modulo 32 as the register does.
int32_t scaledFraction(int32_t fixed) {
  const int32_t fraction = 0x10000 | (fixed & 0xffff);
  const int32_t whole = fixed >> 16;
  const unsigned count = static_cast<unsigned>(16 - (whole & 0xff)) & 31u;
  return fraction >> count;
}

// A signed register byte: -128 to 127, stored as two's complement.
uint8_t signedByte(int value) {
  value = std::clamp(value, -128, 127);
  return static_cast<uint8_t>(value < 0 ? 0x100 + value : value);
}

int attackUnits(int amount) {
  if (amount >= 4300) return 1;
  if (amount > -600) {
    int attack = (amount + 500) / 150;
    int units = ((~attack) & 7) | 8;
    attack += (attack >> 16) & 7;
    attack >>= 3;
    units >>= attack;
    return std::max(units, 1);
  }
  return std::min((37 - amount) / 75 + 8, 127);
}

int holdUnits(int amount) {
  if (amount < -5368) return 127;
  const int hold = 127 - scaledFraction(shiftedUp16(amount + 4130) / 1200);
  return std::max(hold, 0);
}

}  // namespace

uint16_t delayUnits(int timecents) {
  if (timecents <= -12000) return 0x8000;
  const int delay =
      std::max(0x8000 - scaledFraction(shiftedUp16(timecents + 0x30E4) / 1200), -32768);
  return static_cast<uint16_t>(delay);
}

uint16_t attackHoldUnits(int attackTimecents, int holdTimecents) {
  return static_cast<uint16_t>(attackUnits(attackTimecents) | holdUnits(holdTimecents) << 8);
}

uint8_t decayUnits(int timecents) {
  if (timecents > 1800) {
    const int decay = (timecents - 1800) / 150;
    const int units = (((~decay) & 7) | 8) >> std::min(decay >> 3, 31);
    return static_cast<uint8_t>(std::max(units, 1));
  }
  return static_cast<uint8_t>(std::min((37 - timecents) / 75 + 39, 127));
}

uint8_t sustainUnits(int amount) {
  return static_cast<uint8_t>(std::clamp(127 - amount * 127 / 1000, 0, 127));
}

uint8_t cutoffUnits(int absoluteCents) {
  return static_cast<uint8_t>(std::clamp((absoluteCents + 0xf) / 0x1d - 0x99, 0, 255));
}

uint8_t filterQUnits(int centibels) {
  return static_cast<uint8_t>(std::clamp(centibels / 12, 0, 15));
}

uint8_t pitchShiftUnits(int cents) { return signedByte((cents * 0x1b4f) >> 16); }

uint8_t cutoffShiftUnits(int cents, int octaves) {
  return signedByte((cents * (octaves == 3 ? 0x0919 : 0x048D)) >> 16);
}

uint8_t tremoloUnits(int centibels) { return signedByte(centibels * 128 / 0x78); }

uint8_t lfoFrequencyUnits(int absoluteCents) {
  if (absoluteCents <= -16000) return 0;
  return static_cast<uint8_t>(
      std::min(scaledFraction(shiftedUp16(absoluteCents + 0x23A6) / 1200), 255));
}

// Pan and the sends are clamped to their generators' ranges (-500 to 500,
// 0 to 1000) first, so that an amount past the end gives the end's value.
int8_t panUnits(int tenthsOfAPercent) {
  return static_cast<int8_t>((std::clamp(tenthsOfAPercent, -500, 500) + 500) * 127 / 1000);
}

uint8_t effectSendUnits(int tenthsOfAPercent) {
  return static_cast<uint8_t>(std::clamp(tenthsOfAPercent, 0, 1000) * 255 / 1000);
}

uint8_t attenuationUnits(int centibels) {
  const int steps = (centibels + 12) / 24;
  return static_cast<uint8_t>(std::clamp(steps * 8 / 3, 0, 255));
}

int16_t rateOffsetUnits(int32_t sampleRate) {
  // A rate of 0 has no pitch to offset; the synth plays it as the chip's.
  if (sampleRate == 44100 || sampleRate <= 0) return 0;
  const double octaves = std::log(static_cast<double>(sampleRate) / 44100) / std::log(2.0);
  return static_cast<int16_t>(static_cast<int>(octaves * 4096.0));
}

}  // namespace sfman::emux
