// Field access to a DeviceCaps record. Every field is read from bytes, with
// little-endian numbers, and never past its own width: a manager that leaves
// a name unterminated costs us the name's tail, not a read past the record.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "sfman/sfman_api.h"

namespace bankvox::caps {

inline constexpr size_t kFlagsOffset = 6;
inline constexpr size_t kDeviceNameOffset = 22;
inline constexpr size_t kDeviceNameWidth = 40;
inline constexpr size_t kManagerNameOffset = 62;
inline constexpr size_t kManagerNameWidth = 20;
inline constexpr size_t kManagerVersionOffset = 82;
inline constexpr size_t kManagerVersionWidth = sizeof(DeviceCaps) - kManagerVersionOffset;

inline constexpr uint32_t kSamplesInSystemRam = 1u << 31;
inline constexpr uint32_t kSoftwareSynth = 1u << 30;

inline uint32_t flags(const DeviceCaps& record) {
  const uint8_t* b = record.bytes + kFlagsOffset;
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
         static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

inline std::string field(const DeviceCaps& record, size_t offset, size_t width) {
  const char* start = reinterpret_cast<const char*>(record.bytes + offset);
  size_t length = 0;
  while (length < width && start[length] != '\0') ++length;
  return std::string(start, length);
}

inline std::string deviceName(const DeviceCaps& r) {
  return field(r, kDeviceNameOffset, kDeviceNameWidth);
}
inline std::string managerName(const DeviceCaps& r) {
  return field(r, kManagerNameOffset, kManagerNameWidth);
}
inline std::string managerVersion(const DeviceCaps& r) {
  return field(r, kManagerVersionOffset, kManagerVersionWidth);
}

inline void setFlags(DeviceCaps& record, uint32_t value) {
  for (size_t i = 0; i < 4; ++i)
    record.bytes[kFlagsOffset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Writes text cut to leave room for its terminating zero.
inline void setField(DeviceCaps& record, size_t offset, size_t width, std::string_view text) {
  const size_t length = text.size() < width ? text.size() : width - 1;
  std::memcpy(&record.bytes[offset], text.data(), length);
  std::memset(&record.bytes[offset + length], 0, width - length);
}

}  // namespace bankvox::caps
