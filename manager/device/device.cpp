// What every backend shares: the caps record, the memory report, a
// SoundFont file's inspection.
#include "manager/device/device.h"

#include "manager/platform/debug_log.h"
#include "manager/platform/files.h"
#include "manager/soundfont/font_name.h"
#include "sfman/device_caps.h"
#include "sfman/result_codes.h"

namespace sfman {

// Turns a SoundFont path into a bank record, and a device's own figures into its caps and memory
// answers. A path passes refuseUnreadable before openSoundFontFile opens it, and
// readSoundFontSource then parses the open source. inspectSoundFontFile takes the same route for
// callers that need only the answer. loadedFontRecord builds its record from the info this leaves,
// so it belongs after a read that returned 0.
void fillCaps(DeviceCaps& record, const std::string& deviceName, uint32_t flags) {
  using namespace bankvox::caps;
  // Reset first: a reset after the setters would wipe the flags and names, and without one, bytes
  // from an earlier use would stay.
  record = DeviceCaps{};
  setFlags(record, flags);
  setField(record, kDeviceNameOffset, kDeviceNameWidth, deviceName);
  setField(record, kManagerNameOffset, kManagerNameWidth, kManagerName);
  setField(record, kManagerVersionOffset, kManagerVersionWidth, kManagerVersion);
}

// `why` is written only for a refusal; a readable file leaves the caller's text as it was.
int32_t refuseUnreadable(FileCheck check, const std::string& path, std::string& why) {
  switch (check) {
    case FileCheck::Missing:
      why = path + ": no such file";
      return bankvox::sf::kPathnameInvalid;
    case FileCheck::Folder:
      why = path + ": a folder, not a SoundFont file";
      return bankvox::sf::kPathnameInvalid;
    case FileCheck::NotRegular:
      why = path + ": not a regular file";
      return bankvox::sf::kPathnameInvalid;
    case FileCheck::NoAccess:
      why = path + ": permission denied";
      return bankvox::sf::kAccessNotPermitted;
    case FileCheck::Readable:
      break;
  }
  return 0;
}

int32_t readSoundFontSource(ByteSource& source, const std::string& path, SoundFontInfo& info,
                            std::string& reason, std::vector<std::string>* notes,
                            ReadOptions options) {
  const SoundFontResult result = readSoundFont(source, options);
  for (const std::string& note : result.notes) debugLog(path + ": tolerated: " + note);
  // Copied before the result is tested, so a refused file hands over its notes too. The caller's
  // list is replaced, not added to.
  if (notes) *notes = result.notes;
  if (!result.ok) {
    reason = result.describe();
    return result.code;
  }
  info = result.info;
  return 0;
}

int32_t openSoundFontFile(const std::string& path, std::unique_ptr<FileSource>& source,
                          SoundFontInfo& info, std::string& why, std::vector<std::string>* notes,
                          ReadOptions options) {
  // Checked before it is opened: opening a FIFO would wait for a writer.
  if (const int32_t code = refuseUnreadable(checkReadableFile(path), path, why)) return code;
  source = std::make_unique<FileSource>(path);
  // The check above looked at the path, so the open can still fail. `source` is not null by then:
  // callers must go by the code.
  if (!source->isOpen()) {
    why = path + ": cannot be opened";
    return bankvox::sf::kPathnameInvalid;
  }
  std::string reason;
  const int32_t code = readSoundFontSource(*source, path, info, reason, notes, options);
  if (code != 0) why = path + ": " + reason;
  return code;
}

int32_t inspectSoundFontFile(const std::string& path, SoundFontInfo& info, std::string& why,
                             std::vector<std::string>* notes, ReadOptions options) {
  // Closes the file on return, as the source is owned here.
  std::unique_ptr<FileSource> source;
  return openSoundFontFile(path, source, info, why, notes, options);
}

// Preset bank 0 lands on `bank` itself and those above kLastBank are not melodic, so both are
// passed over. The sum is an int and cannot wrap at 16 bits: a font at bank 100 with preset bank
// 30 gives 130 and a note, with preset bank 27 it gives 127 and none.
void noteBanksPastLast(const std::string& path, uint16_t bank,
                       const std::vector<uint16_t>& presetBanks) {
  for (const uint16_t b : presetBanks)
    if (b > 0 && b <= kLastBank && bank + b > kLastBank)
      debugLog(path + ": its preset bank " + std::to_string(b) + " lands at bank " +
               std::to_string(bank + b) + ", past 127; those presets cannot be reached");
}

FontRecord loadedFontRecord(uint16_t bank, const std::string& path, const SoundFontInfo& info) {
  FontRecord record;
  record.bank = bank;
  record.path = path;
  record.name = fontName(info.hasName, info.name, path);
  record.sampleBytes = info.sampleBytes;
  record.banks = occupiedBanks(bank, info.presetBanks);
  noteBanksPastLast(path, bank, info.presetBanks);
  return record;
}

void fillSoftwareSynthCaps(DeviceCaps& record, const std::string& deviceName) {
  fillCaps(record, deviceName, bankvox::caps::kSamplesInSystemRam | bankvox::caps::kSoftwareSynth);
}

// The free part is worked out in 64 bits and clamped last. For 4 GiB with 1 GiB used, 3 GiB are
// free and both answers are 2147483647; clamping first would report about 1 GiB free. Testing
// `used` against the size keeps the unsigned subtraction from wrapping, and a negative size counts
// as 0.
void reportMemory(int64_t size, uint64_t used, int32_t& maximum, int32_t& available) {
  const uint64_t max = size < 0 ? 0 : static_cast<uint64_t>(size);
  maximum = clampMemory(max);
  available = clampMemory(used >= max ? 0 : max - used);
}

int32_t clampMemory(uint64_t bytes) {
  return bytes > 2147483647u ? 2147483647 : static_cast<int32_t>(bytes);
}

}  // namespace sfman
