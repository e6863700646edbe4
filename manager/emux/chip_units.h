// SoundFont generator amounts in the wavetable chip's own register units:
// envelope and LFO times, filter cutoff and Q, pitch and cutoff shifts,
// tremolo, pan, effect sends and attenuation. The formulas are the chip's
// documented fixed-point ones; each takes the summed amount as an int.
#pragma once

#include <cstdint>

namespace sfman::emux {

// Delay registers count down from 0x8000 in 725 us steps.
uint16_t delayUnits(int timecents);
// Attack in the low byte, hold in the high byte.
uint16_t attackHoldUnits(int attackTimecents, int holdTimecents);
uint8_t decayUnits(int timecents);
// Sustain as the chip's level, 127 full and 0 silent, from either
// envelope's own amount (centibels down for the volume, tenths of a
// percent down for the modulation): 1000 is silent in both.
uint8_t sustainUnits(int amount);
uint8_t cutoffUnits(int absoluteCents);
uint8_t filterQUnits(int centibels);
uint8_t pitchShiftUnits(int cents);
// `octaves` is the register's range: 6 for the envelope, 3 for the LFO.
uint8_t cutoffShiftUnits(int cents, int octaves);
uint8_t tremoloUnits(int centibels);
uint8_t lfoFrequencyUnits(int absoluteCents);
int8_t panUnits(int tenthsOfAPercent);
uint8_t effectSendUnits(int tenthsOfAPercent);
uint8_t attenuationUnits(int centibels);
// The pitch offset of a sample rate against the chip's 44100 Hz, in
// 1/4096 octave.
int16_t rateOffsetUnits(int32_t sampleRate);

}  // namespace sfman::emux
