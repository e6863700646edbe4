// One SoundFont device behind the manager's interface. Every backend (the
// virtual device, a synth server, another manager's device) implements
// this, and its folder's header declares only the factory that the
// device-type table calls; the export checks its arguments and hands each
// call on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "manager/platform/files.h"
#include "manager/soundfont/byte_source.h"
#include "manager/store/bank_state.h"
#include "manager/soundfont/font_presets.h"
#include "manager/soundfont/reader.h"
#include "sfman/bank_presets.h"
#include "sfman/result_codes.h"
#include "sfman/sfman_api.h"

namespace sfman {

class Device {
 public:
  virtual ~Device() = default;

  // A device of another manager library takes every request as it comes.
  virtual bool passesThrough() const { return false; }

  virtual int32_t open() = 0;
  virtual int32_t close() = 0;
  virtual int32_t queryFree() = 0;  // 0 when free
  virtual int32_t caps(DeviceCaps& record) = 0;
  virtual int32_t memory(int32_t& maximum, int32_t& available) = 0;
  virtual uint16_t owner(uint16_t bank) = 0;  // 0xFFFF when not in use
  virtual int32_t bankName(uint16_t bank, std::string& name) = 0;
  virtual int32_t bankFileName(uint16_t bank, std::string& path) = 0;
  virtual int32_t load(uint16_t bank, const std::string& path) = 0;
  virtual int32_t clear(uint16_t bank) = 0;
  // The presets of the font that owns `bank`, as a MIDI player on this
  // device selects them: Bank Index Invalid for a bank that owns no font,
  // Support Invalid for a device that cannot tell.
  virtual int32_t presets(uint16_t /*bank*/, bankvox::PresetList& /*out*/) {
    return bankvox::sf::kSupportInvalid;
  }
  // Gives back what a closed device keeps for its next use (a folder's
  // descriptor, a server connection); the next use takes it again.
  virtual void release() {}

  // For a device whose banks live on a server that other devices may
  // reach too: whether it has one (cheap), and that server's identity
  // ("<address>:<port>", which may take a name look-up) with the store
  // that keeps its banks.
  virtual bool reachesAServer() const { return false; }
  struct ServerAndStore {
    std::string server, store;
  };
  virtual ServerAndStore serverAndStore() { return {}; }
};

inline constexpr const char* kManagerName = "BANKVOX sfman";
inline constexpr const char* kManagerVersion = "2.0.0";
// The export by which a copy of our library is told from another manager.
inline constexpr const char* kIdentitySymbol = "bankvoxManagerIdentity";

// The record every one of our devices reports: its name, our manager's name
// and version, and its flags.
void fillCaps(DeviceCaps& record, const std::string& deviceName, uint32_t flags);
// The record of a device whose samples live in the computer's memory and
// that a program plays (the virtual device, a synth server).
void fillSoftwareSynthCaps(DeviceCaps& record, const std::string& deviceName);

// The memory a device of `size` bytes reports while its fonts take `used`:
// the free part never below 0, both at most the interface's 32-bit maximum.
void reportMemory(int64_t size, uint64_t used, int32_t& maximum, int32_t& available);

// Checks that a file can be loaded as a SoundFont: 107 missing or not a
// regular file, 111 not readable, 108 broken, 112 of an unknown version.
// `notes`, when given, gets what the reader tolerated.
int32_t inspectSoundFontFile(const std::string& path, SoundFontInfo& info, std::string& why,
                             std::vector<std::string>* notes = nullptr, ReadOptions options = {});
// inspectSoundFontFile with the file left open in `source`, for a caller
// that reads on (a card's samples and zones).
int32_t openSoundFontFile(const std::string& path, std::unique_ptr<FileSource>& source,
                          SoundFontInfo& info, std::string& why,
                          std::vector<std::string>* notes = nullptr, ReadOptions options = {});
// Its two steps, for a caller that keeps what they learn: the code and line
// for a file that checkReadableFile did not find readable (0 for one it
// did), and the read of `source`, the file at `path`, with the reader's
// refusal in `reason` (not led by the path).
int32_t refuseUnreadable(FileCheck check, const std::string& path, std::string& why);
int32_t readSoundFontSource(ByteSource& source, const std::string& path, SoundFontInfo& info,
                            std::string& reason, std::vector<std::string>* notes = nullptr,
                            ReadOptions options = {});

// A debug note for each melodic preset bank that, loaded at `bank`, lands
// past the last bank.
void noteBanksPastLast(const std::string& path, uint16_t bank,
                       const std::vector<uint16_t>& presetBanks);

// The record of the font at `path`, read into `info`, loaded into `bank`:
// its name, sample memory and the banks it occupies (with the notes of
// noteBanksPastLast).
FontRecord loadedFontRecord(uint16_t bank, const std::string& path, const SoundFontInfo& info);

int32_t clampMemory(uint64_t bytes);

}  // namespace sfman
