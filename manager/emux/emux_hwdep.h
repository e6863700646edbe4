// A SoundFont card's wavetable synth, reached through its hardware
// device: its free sample memory, the patch records it is loaded with,
// and its two removals (everything, or what was loaded after the lock).
// Each call answers 0 or a negative errno, as the driver does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sfman::emux {

class Hwdep {
 public:
  virtual ~Hwdep() = default;
  // The name it was opened by ("hw:0,2").
  virtual const std::string& name() const = 0;
  virtual int freeMemory(int64_t& bytes) = 0;
  // The volume the chip plays at full velocity, as the loader sets it.
  virtual int setZeroAttenuation(int level) = 0;
  virtual int loadPatch(std::vector<uint8_t>& record) = 0;
  virtual int removeAfterLock() = 0;
  virtual int removeAll() = 0;
};

// Opens `name`, or the first of hw:0,2 to hw:7,2 that is an Emux WaveTable
// when it is empty. Null with the driver's error in `error` (-ENODEV when
// none is one) and a line in `why`.
std::unique_ptr<Hwdep> openHwdep(const std::string& name, int& error, std::string& why);

}  // namespace sfman::emux
