// Result codes: the manager's pass through unchanged, the client adds its own.
#pragma once

#include <cstdint>
#include <string>

namespace bankvox {

namespace sf {
inline constexpr int32_t kNoError = 0;
inline constexpr int32_t kBankIndexInvalid = 106;
inline constexpr int32_t kPathnameInvalid = 107;
inline constexpr int32_t kFormatInvalid = 108;
inline constexpr int32_t kAccessNotPermitted = 111;
inline constexpr int32_t kVersionInvalid = 112;
inline constexpr int32_t kDeviceInvalid = 113;
inline constexpr int32_t kDllBusy = 201;
inline constexpr int32_t kDeviceBusy = 202;
inline constexpr int32_t kResourceInsufficient = 203;
inline constexpr int32_t kSoundMemoryInsufficient = 205;
inline constexpr int32_t kDeviceNotFound = 403;
inline constexpr int32_t kUndefinedError = 901;

inline constexpr int32_t kGeneralFailure = 777001;
inline constexpr int32_t kNoFunctionTable = 777100;
inline constexpr int32_t kNoInterface = 777101;
inline constexpr int32_t kInvalidDeviceNumber = 777102;
inline constexpr int32_t kBankNotCleared = 777103;
}  // namespace sf

std::string sfErrorText(int32_t code);

}  // namespace bankvox
