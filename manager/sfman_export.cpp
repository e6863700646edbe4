// The manager library's C interface: the export "SFManager" and the
// function table it hands out. Every call checks the device number, takes
// the library's lock and stops every exception here: nothing crosses the C
// boundary, and the library never prints, exits or aborts.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/printable_text.h"
#include "manager/platform/debug_log.h"
#include "manager/device_config.h"
#include "manager/platform/files.h"
#include "manager/platform/locations.h"
#include "manager/store/bank_state.h"
#include "sfman/sfman_api.h"
#include "sfman/result_codes.h"

namespace sfman {

namespace {

using namespace bankvox::sf;  // the result codes

// The longest bank text a caller's 1024-byte buffer takes back in a way it
// can tell from a cut one: a text that fills the buffer to its last byte
// may have been cut.
constexpr size_t kMaxTextLength = 1021;

std::mutex lock;
std::vector<std::unique_ptr<Device>> devices;
// Devices keep what they hold between uses (a folder, a server connection)
// while they are among the ones used last; the one used longest ago gives
// it back, so that a report on thousands of devices holds a few
// descriptors.
constexpr size_t kDevicesKeptReady = 16;
std::deque<uint16_t> recentlyUsed;

void touch(uint16_t device) {
  if (!recentlyUsed.empty() && recentlyUsed.front() == device) return;
  const auto found = std::find(recentlyUsed.begin(), recentlyUsed.end(), device);
  if (found != recentlyUsed.end()) recentlyUsed.erase(found);
  recentlyUsed.push_front(device);
  if (recentlyUsed.size() > kDevicesKeptReady) {
    if (recentlyUsed.back() < devices.size()) devices[recentlyUsed.back()]->release();
    recentlyUsed.pop_back();
  }
}
// Set while this thread is inside a call: another manager that we pass a
// request to and that calls back into us gets an error, not a deadlock.
thread_local bool inCall = false;

class CallScope {
 public:
  CallScope() : entered_(!inCall) { inCall = true; }
  ~CallScope() {
    if (entered_) inCall = false;
  }
  bool reentered() const { return !entered_; }

 private:
  bool entered_;
};

int32_t refuseReentry() {
  reportRefusal("a manager library called back into this one during a call; refused");
  return kDllBusy;
}

template <typename Call>
int32_t guarded(uint16_t device, Call call) {
  try {
    const CallScope scope;
    if (scope.reentered()) return refuseReentry();
    const std::lock_guard<std::mutex> held(lock);
    if (device >= devices.size()) return kDeviceInvalid;
    touch(device);
    return call(*devices[device]);
  } catch (const std::exception& error) {
    reportRefusal(std::string("internal error: ") + error.what());
  } catch (...) {
    reportRefusal("internal error");
  }
  return kUndefinedError;
}

int32_t SFMAN_CALL getDeviceCount(uint16_t* count) {
  const CallScope scope;
  if (scope.reentered()) return kDllBusy;
  const std::lock_guard<std::mutex> held(lock);
  if (!count) return kUndefinedError;
  *count = static_cast<uint16_t>(devices.size());
  return 0;
}

int32_t SFMAN_CALL getDeviceCaps(uint16_t device, DeviceCaps* caps) {
  if (!caps) return kUndefinedError;
  return guarded(device, [&](Device& d) { return d.caps(*caps); });
}

int32_t SFMAN_CALL queryDeviceFree(uint16_t device) {
  return guarded(device, [](Device& d) {
    // Only the device report asks: where a user looks at the devices, the
    // ones this build cannot reach are pointed out, once.
    static bool pointed = false;
    if (!pointed) {
      pointed = true;
      if (const std::string other = otherBitnessManagerPath(); !other.empty())
        reportRefusal("a sound card's 32-bit manager is installed (" + other +
                      "); the 32-bit build of bankvox reaches its devices");
    }
    return d.queryFree();
  });
}

int32_t SFMAN_CALL openDevice(uint16_t device) {
  return guarded(device, [](Device& d) { return d.open(); });
}

int32_t SFMAN_CALL closeDevice(uint16_t device) {
  return guarded(device, [](Device& d) { return d.close(); });
}

int32_t SFMAN_CALL queryBankOwner(uint16_t device, uint16_t* bank) {
  if (!bank) return kUndefinedError;
  const int32_t result = guarded(device, [&](Device& d) {
    *bank = d.owner(*bank);
    return 0;
  });
  if (result != 0) *bank = 0xFFFF;
  return result;
}

int32_t SFMAN_CALL getMemoryStatus(uint16_t device, int32_t* maximum, int32_t* available) {
  if (!maximum || !available) return kUndefinedError;
  *maximum = 0;
  *available = 0;
  return guarded(device, [&](Device& d) { return d.memory(*maximum, *available); });
}

int32_t SFMAN_CALL loadBank(uint16_t device, uint16_t* bank, LoadRequest* request) {
  if (!bank || !request) return kUndefinedError;
  return guarded(device, [&](Device& d) -> int32_t {
    // Another manager's device judges its requests itself.
    if (d.passesThrough() && request->name)
      return d.load(*bank, std::string(request->name, strnlen(request->name, 1u << 20)));
    if (*bank > 127) return kBankIndexInvalid;
    if (!request->name) return kPathnameInvalid;
    // The length must tell exactly where the name ends; then the name is
    // read no further than that.
    const size_t length = strnlen(request->name, 1u << 20);
    if (request->nameLength != length + 1) {
      reportRefusal("a load request whose name length (" + std::to_string(request->nameLength) +
                    ") is not the name's (" + std::to_string(length + 1) + ")");
      return kPathnameInvalid;
    }
    const std::string path(request->name, length);
    if (!isAbsolutePath(path)) {
      reportRefusal(path + ": not an absolute path");
      return kPathnameInvalid;
    }
    // A name that could not come back whole and on one line from a listing
    // or a batch file is never taken.
    if (length > kMaxTextLength) {
      reportRefusal(path.substr(0, 64) + "...: a path of " + std::to_string(length) +
                    " bytes, more than the " + std::to_string(kMaxTextLength) +
                    " that a bank's file name can hand back");
      return kPathnameInvalid;
    }
    // The store refuses such a text when it reads it back.
    if (bankvox::holdsControlByte(path)) {
      reportRefusal(path + ": a control character in the path");
      return kPathnameInvalid;
    }
    return d.load(*bank, path);
  });
}

// A text that does not fit is refused: a cut path would name another file.
int32_t copyText(const std::string& text, TextRequest* request) {
  if (!request->buffer || request->size == 0) return kUndefinedError;
  if (text.size() >= request->size) {
    reportRefusal(text.substr(0, 64) + "...: " + std::to_string(text.size()) +
                  " bytes do not fit the caller's buffer of " + std::to_string(request->size));
    request->buffer[0] = '\0';
    return kPathnameInvalid;
  }
  std::memcpy(request->buffer, text.data(), text.size());
  request->buffer[text.size()] = '\0';
  return 0;
}

// A bank's name or file name, through the device function `query`.
int32_t bankText(uint16_t device, uint16_t* bank, TextRequest* request,
                 int32_t (Device::*query)(uint16_t, std::string&)) {
  if (!bank || !request) return kUndefinedError;
  return guarded(device, [&](Device& d) {
    std::string text;
    const int32_t result = (d.*query)(*bank, text);
    return result != 0 ? result : copyText(text, request);
  });
}

int32_t SFMAN_CALL getBankName(uint16_t device, uint16_t* bank, TextRequest* request) {
  return bankText(device, bank, request, &Device::bankName);
}

int32_t SFMAN_CALL getBankFileName(uint16_t device, uint16_t* bank, TextRequest* request) {
  return bankText(device, bank, request, &Device::bankFileName);
}

int32_t SFMAN_CALL clearBank(uint16_t device, uint16_t* bank) {
  if (!bank) return kUndefinedError;
  return guarded(device, [&](Device& d) { return d.clear(*bank); });
}

int32_t SFMAN_CALL bankPresets(uint16_t device, uint16_t bank, TextRequest* request) {
  if (!request || !request->buffer || request->size == 0) return kUndefinedError;
  request->buffer[0] = '\0';
  return guarded(device, [&](Device& d) {
    bankvox::PresetList presets;
    if (const int32_t result = d.presets(bank, presets)) return result;
    const std::string text = bankvox::encodePresets(presets);
    if (text.size() >= request->size) {
      request->size = static_cast<uint32_t>(
          std::min<size_t>(text.size() + 1, std::numeric_limits<uint32_t>::max()));
      return kResourceInsufficient;
    }
    std::memcpy(request->buffer, text.data(), text.size());
    request->buffer[text.size()] = '\0';
    return 0;
  });
}

SfManagerApi api = {getDeviceCount, getDeviceCaps,  nullptr,         queryDeviceFree, openDevice,
                    closeDevice,    queryBankOwner, getMemoryStatus, nullptr,         nullptr,
                    nullptr,        loadBank,       getBankName,     getBankFileName, clearBank};

int32_t SFMAN_CALL entry(uint32_t version, SfManagerApi** table) {
  try {
    const CallScope scope;
    if (scope.reentered()) return refuseReentry();
    if (version != SFMAN_INTERFACE_VERSION || !table) return kVersionInvalid;
    ConfigResult config = loadDevices();
    if (!config.ok) {
      if (!config.path.empty()) reportRefusal("devices file " + config.path);
      reportRefusal(config.error);
      return kDeviceInvalid;
    }
    const std::lock_guard<std::mutex> held(lock);
    devices = std::move(config.devices);
    recentlyUsed.clear();
    *table = &api;
    return 0;
  } catch (const std::exception& error) {
    debugLog(std::string("internal error: ") + error.what());
  } catch (...) {
    debugLog("internal error");
  }
  return kUndefinedError;
}

}  // namespace

}  // namespace sfman

#ifdef SFMAN_STATIC_CXX_RUNTIME
// The C++ runtime linked into this library keeps an emergency pool for
// exceptions. Give it back when the library is unloaded: otherwise every
// load-unload cycle of a host loses it.
namespace __gnu_cxx {
void __freeres();
}
__attribute__((destructor)) static void releaseRuntimePool() { __gnu_cxx::__freeres(); }
#endif

#ifdef _WIN32
#define SFMAN_EXPORT __declspec(dllexport)
#else
#define SFMAN_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
SFMAN_EXPORT SfManagerEntry SFManager[] = {sfman::entry};
// What a bank plays, beyond the manager interface (sfman/bank_presets.h).
SFMAN_EXPORT int32_t SFMAN_CALL bankvoxBankPresets(uint16_t device, uint16_t bank,
                                                   TextRequest* request) {
  return sfman::bankPresets(device, bank, request);
}
// extern: a const array would otherwise stay inside this file.
SFMAN_EXPORT extern const char bankvoxManagerIdentity[];
const char bankvoxManagerIdentity[] = "BANKVOX sfman";
}
