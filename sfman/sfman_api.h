// The binary interface between bankvox and a SoundFont manager library.
// Both sides include this header: bankvox through SfManagerClient, our own
// manager library in manager/. On 64-bit hosts every slot is pointer-sized;
// slot k stands where the 32-bit layout had byte offset 4*k.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

#define SFMAN_INTERFACE_VERSION 0x10001u

struct DeviceCaps;
struct LoadRequest;
struct TextRequest;

struct SfManagerApi {
  int32_t (*getDeviceCount)(uint16_t* count);                               // 0x00
  int32_t (*getDeviceCaps)(uint16_t device, DeviceCaps* caps);              // 0x04
  void* unused08;                                                           // 0x08
  int32_t (*queryDeviceFree)(uint16_t device);                              // 0x0C
  int32_t (*openDevice)(uint16_t device);                                   // 0x10
  int32_t (*closeDevice)(uint16_t device);                                  // 0x14
  int32_t (*queryBankOwner)(uint16_t device, uint16_t* bank);               // 0x18
  int32_t (*getMemoryStatus)(uint16_t device, int32_t* maximum, int32_t* available);  // 0x1C
  void* unused20;                                                           // 0x20
  void* unused24;                                                           // 0x24
  void* unused28;                                                           // 0x28
  int32_t (*loadBank)(uint16_t device, uint16_t* bank, LoadRequest* request);         // 0x2C
  int32_t (*getBankName)(uint16_t device, uint16_t* bank, TextRequest* request);      // 0x30
  int32_t (*getBankFileName)(uint16_t device, uint16_t* bank, TextRequest* request);  // 0x34
  int32_t (*clearBank)(uint16_t device, uint16_t* bank);                    // 0x38
};

struct LoadRequest {
  uint32_t nameLength;  // with the terminating zero
  const char* name;
  uint32_t reserved0;   // not set by the caller
  uint16_t flags;       // 0
  uint16_t reserved1;   // not set by the caller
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
typedef int32_t (*SfManagerEntry)(uint32_t version, SfManagerApi** table);

}  // extern "C"

static_assert(sizeof(SfManagerApi) == 15 * sizeof(void*), "one slot per function");
static_assert(sizeof(DeviceCaps) == 256, "caps record size");
