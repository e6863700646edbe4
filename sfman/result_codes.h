// Result codes: the manager's pass through unchanged, the client adds its
// own (from 777001). One list: each code's name, and the text a run prints
// for it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace bankvox {

namespace sf {
// Names the codes that client operations return and pairs each of them with a printable text in
// kResultTexts, which sfErrorText searches from the top. A number alone does not tell who produced
// it: the client also answers with a few codes below 777001 itself. The numbers have gaps, and one
// that falls in a gap, such as 110, prints as Unknown Error.
inline constexpr int32_t kNoError = 0;
inline constexpr int32_t kSynthInvalid = 105;
// The client returns this itself when loadBank is given a number outside 0 to 65535.
inline constexpr int32_t kBankIndexInvalid = 106;
// queryBankText also returns this for a text that may have been cut.
inline constexpr int32_t kPathnameInvalid = 107;
inline constexpr int32_t kFormatInvalid = 108;
inline constexpr int32_t kPresetIndexInvalid = 109;
inline constexpr int32_t kAccessNotPermitted = 111;
inline constexpr int32_t kVersionInvalid = 112;
inline constexpr int32_t kDeviceInvalid = 113;
// bankPresets answers with this when the library has no presets symbol.
inline constexpr int32_t kSupportInvalid = 114;
inline constexpr int32_t kInvalidSoundRom = 115;
inline constexpr int32_t kNotStaticMemory = 116;
inline constexpr int32_t kLastInvalid = 117;
inline constexpr int32_t kDllBusy = 201;
inline constexpr int32_t kDeviceBusy = 202;
inline constexpr int32_t kResourceInsufficient = 203;
inline constexpr int32_t kSystemMemoryInsufficient = 204;
inline constexpr int32_t kSoundMemoryInsufficient = 205;
inline constexpr int32_t kLastContention = 206;
inline constexpr int32_t kLoadDllFailed = 401;
inline constexpr int32_t kGetEntrypointFail = 402;
inline constexpr int32_t kDeviceNotFound = 403;
inline constexpr int32_t kInterfaceNotSupported = 404;
inline constexpr int32_t kLastApi = 405;
// Also the answer to a text query that succeeds but leaves a null address.
inline constexpr int32_t kUndefinedError = 901;

// initialize gives this when the library does not load.
inline constexpr int32_t kGeneralFailure = 777001;
// Either the export is absent or it is a function rather than a table.
inline constexpr int32_t kNoFunctionTable = 777100;
// The entry is null, answered with an error or gave no table.
inline constexpr int32_t kNoInterface = 777101;
inline constexpr int32_t kInvalidDeviceNumber = 777102;
// clearBank gives up with this after kMaxClearRequests requests.
inline constexpr int32_t kBankNotCleared = 777103;

// A code added above needs a row here, or it prints as Unknown Error. Row order matters only if a
// code appears twice, when the first wins.
inline constexpr std::pair<int32_t, const char*> kResultTexts[] = {
    {kNoError, "No Error"},
    {kSynthInvalid, "Synth Invalid"},
    {kBankIndexInvalid, "Bank Index Invalid"},
    {kPathnameInvalid, "Pathname Invalid"},
    {kFormatInvalid, "Format Invalid"},
    {kPresetIndexInvalid, "Preset Index Invalid"},
    {kAccessNotPermitted, "Access Not Permitted"},
    {kVersionInvalid, "Version Invalid"},
    {kDeviceInvalid, "Device Invalid"},
    {kSupportInvalid, "Support Invalid"},
    {kInvalidSoundRom, "Invalid Sound Rom"},
    {kNotStaticMemory, "Not Static Memory"},
    {kLastInvalid, "Last Invalid"},
    {kDllBusy, "Dll Busy"},
    {kDeviceBusy, "Device Busy"},
    {kResourceInsufficient, "Resource Insufficient"},
    {kSystemMemoryInsufficient, "System Memory Insufficient"},
    {kSoundMemoryInsufficient, "Sound Memory Insufficient"},
    {kLastContention, "Last Contention"},
    {kLoadDllFailed, "Load Dll Failed"},
    {kGetEntrypointFail, "Get Entrypoint Fail"},
    {kDeviceNotFound, "Device Not Found"},
    {kInterfaceNotSupported, "Interface Not Supported"},
    {kLastApi, "Last API"},
    {kUndefinedError, "Undefined Error"},
    {kGeneralFailure, "General Failure"},
    {kNoFunctionTable, "Couldn't Get SFManager Function Table"},
    {kNoInterface, "Couldn't Get SFManager Interface"},
    {kInvalidDeviceNumber, "Invalid Device Number"},
    {kBankNotCleared, "Bank Could Not Be Cleared"},
};
}  // namespace sf

// The text of a code; "Unknown Error" for one not in the list.
std::string sfErrorText(int32_t code);

}  // namespace bankvox
