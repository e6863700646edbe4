// The binary interface between bankvox and a SoundFont manager library.
// Both sides include this header: bankvox through SfManagerClient, our own
// manager library in manager/. The interface is a 32-bit one: its slots
// stand at byte offsets 0x00, 0x04, ... 0x38 there. On 64-bit hosts every
// slot is pointer-sized; slot k stands where the 32-bit layout had 4*k.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

#define SFMAN_INTERFACE_VERSION 0x10001u

// 32-bit Windows has two conventions in common use and the interface names
// neither; our own functions pop their arguments (stdcall), as Windows
// DLLs usually do. The client calls every function so that either one
// leaves its stack as it was (sfman/manager_call.h).
#if defined(_WIN32) && !defined(_WIN64)
#define SFMAN_CALL __stdcall
#else
#define SFMAN_CALL
#endif

struct DeviceCaps;
struct LoadRequest;
struct TextRequest;

struct SfManagerApi {
  int32_t(SFMAN_CALL* getDeviceCount)(uint16_t* count);                   // 0x00
  int32_t(SFMAN_CALL* getDeviceCaps)(uint16_t device, DeviceCaps* caps);  // 0x04
  void* unused08;                                                         // 0x08
  int32_t(SFMAN_CALL* queryDeviceFree)(uint16_t device);                  // 0x0C
  int32_t(SFMAN_CALL* openDevice)(uint16_t device);                       // 0x10
  int32_t(SFMAN_CALL* closeDevice)(uint16_t device);                      // 0x14
  int32_t(SFMAN_CALL* queryBankOwner)(uint16_t device, uint16_t* bank);   // 0x18
  int32_t(SFMAN_CALL* getMemoryStatus)(uint16_t device, int32_t* maximum,
                                       int32_t* available);                                 // 0x1C
  void* unused20;                                                                           // 0x20
  void* unused24;                                                                           // 0x24
  void* unused28;                                                                           // 0x28
  int32_t(SFMAN_CALL* loadBank)(uint16_t device, uint16_t* bank, LoadRequest* request);     // 0x2C
  int32_t(SFMAN_CALL* getBankName)(uint16_t device, uint16_t* bank, TextRequest* request);  // 0x30
  int32_t(SFMAN_CALL* getBankFileName)(uint16_t device, uint16_t* bank,
                                       TextRequest* request);       // 0x34
  int32_t(SFMAN_CALL* clearBank)(uint16_t device, uint16_t* bank);  // 0x38
};

struct LoadRequest {
  uint32_t nameLength;  // with the terminating zero
  const char* name;
  uint32_t reserved0;  // not set by the caller
  uint16_t flags;      // 0
  uint16_t reserved1;  // not set by the caller
};

struct TextRequest {
  uint32_t size;  // 1023: the buffer's last byte stays zero
  char* buffer;
};

// Plain bytes at fixed offsets; decode and encode with device_caps.h.
struct DeviceCaps {
  uint8_t bytes[256];
};

// The export "SFManager" is an array of function addresses; element 0 hands
// out the function table for the interface version asked for.
typedef int32_t(SFMAN_CALL* SfManagerEntry)(uint32_t version, SfManagerApi** table);

}  // extern "C"

static_assert(sizeof(SfManagerApi) == 15 * sizeof(void*), "one slot per function");
static_assert(sizeof(DeviceCaps) == 256, "caps record size");

// With 32-bit pointers the records are the interface's own, byte for byte.
constexpr bool kThirtyTwoBit = sizeof(void*) == 4;
static_assert(!kThirtyTwoBit || sizeof(LoadRequest) == 16, "LoadRequest is 16 bytes");
static_assert(!kThirtyTwoBit || offsetof(LoadRequest, name) == 4, "the name's address at 4");
static_assert(!kThirtyTwoBit || offsetof(LoadRequest, flags) == 12, "the flags at 12");
static_assert(!kThirtyTwoBit || offsetof(TextRequest, buffer) == 4, "the buffer's address at 4");
static_assert(!kThirtyTwoBit || (offsetof(SfManagerApi, getDeviceCount) == 0x00 &&
                                 offsetof(SfManagerApi, getDeviceCaps) == 0x04 &&
                                 offsetof(SfManagerApi, unused08) == 0x08 &&
                                 offsetof(SfManagerApi, queryDeviceFree) == 0x0C &&
                                 offsetof(SfManagerApi, openDevice) == 0x10 &&
                                 offsetof(SfManagerApi, closeDevice) == 0x14 &&
                                 offsetof(SfManagerApi, queryBankOwner) == 0x18 &&
                                 offsetof(SfManagerApi, getMemoryStatus) == 0x1C &&
                                 offsetof(SfManagerApi, unused20) == 0x20 &&
                                 offsetof(SfManagerApi, unused24) == 0x24 &&
                                 offsetof(SfManagerApi, unused28) == 0x28 &&
                                 offsetof(SfManagerApi, loadBank) == 0x2C &&
                                 offsetof(SfManagerApi, getBankName) == 0x30 &&
                                 offsetof(SfManagerApi, getBankFileName) == 0x34 &&
                                 offsetof(SfManagerApi, clearBank) == 0x38),
              "the function table's slots at 0x00, 0x04, ... 0x38");
