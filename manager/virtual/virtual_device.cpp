// The virtual device: each change a read-modify-write of its store, an
// open marker that tells other runs it is open.
#include "manager/virtual/virtual_device.h"

#include <chrono>
#include <cstring>
#include <string>
#include <utility>

#include "manager/device/stored_banks_device.h"
#include "manager/platform/debug_log.h"
#include "manager/platform/file_lock.h"
#include "manager/store/bank_store.h"
#include "sfman/device_caps.h"
#include "sfman/result_codes.h"

namespace sfman {

namespace {
using namespace bankvox::sf;  // the result codes

struct VirtualSettings {
  std::string name = "Virtual SoundFont Device";
  int64_t memory = 512ll * 1024 * 1024;
  std::string store;
  // How long a change waits for another process's lock on the store.
  std::chrono::milliseconds timeout{10000};
};

class VirtualDevice final : public StoreBackedDevice {
 public:
  explicit VirtualDevice(VirtualSettings settings);

  int32_t open() override;
  int32_t close() override;
  int32_t queryFree() override;
  int32_t caps(DeviceCaps& record) override;
  int32_t memory(int32_t& maximum, int32_t& available) override;
  int32_t load(uint16_t bank, const std::string& path) override;
  int32_t clear(uint16_t bank) override;
  int32_t presets(uint16_t bank, bankvox::PresetList& out) override;
  void release() override;

 private:
  Deadline deadline() const { return std::chrono::steady_clock::now() + settings_.timeout; }
  static Deadline markerDeadline() {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  }
  // Takes the marker, creating it, once this run has changed the store.
  void markOpen();

  VirtualSettings settings_;
  std::unique_ptr<FileLock> openMarker_;
};

}  // namespace

VirtualDevice::VirtualDevice(VirtualSettings settings)
    : StoreBackedDevice(settings.store), settings_(std::move(settings)) {}

int32_t VirtualDevice::open() {
  rereadState();
  if (!ensureState()) return kDeviceInvalid;
  // A shared lock on the marker says "open" to other processes; only a
  // probe of queryFree holds it otherwise, and only for a moment. Opening
  // creates no marker (a report on the devices opens each one): the first
  // change does.
  std::string why;
  openMarker_ =
      store_.lockOpenMarker(LockMode::Shared, LockFile::MustExist, markerDeadline(), &why);
  if (!openMarker_ && !why.empty()) {
    reportRefusal(why + "; the device will not open");
    return kDeviceInvalid;
  }
  return 0;
}

void VirtualDevice::markOpen() {
  if (!openMarker_)
    openMarker_ =
        store_.lockOpenMarker(LockMode::Shared, LockFile::Create, markerDeadline(), nullptr);
}

int32_t VirtualDevice::close() {
  openMarker_.reset();
  rereadState();
  return 0;
}

void VirtualDevice::release() {
  if (!openMarker_) store_.releaseFolder();
}

int32_t VirtualDevice::queryFree() {
  if (openMarker_) return 0;  // only this process has it
  // A probe creates nothing: no marker means nobody ever opened the device.
  std::string why;
  const auto probe = store_.lockOpenMarker(LockMode::Exclusive, LockFile::MustExist,
                                           std::chrono::steady_clock::now(), &why);
  return probe || why.empty() ? 0 : kDeviceBusy;
}

int32_t VirtualDevice::caps(DeviceCaps& record) {
  fillSoftwareSynthCaps(record, settings_.name);
  return 0;
}

int32_t VirtualDevice::memory(int32_t& maximum, int32_t& available) {
  if (!ensureState()) return kDeviceInvalid;
  reportMemory(settings_.memory, state_.sampleBytes(), maximum, available);
  return 0;
}

// Read from the file: the store keeps what a listing shows, not what the
// font plays. Its banks never overlap another font's, so nothing hides.
int32_t VirtualDevice::presets(uint16_t bank, bankvox::PresetList& out) {
  const FontRecord* record = nullptr;
  std::vector<PresetHeader> headers;
  if (const int32_t code = ownerPresets(bank, record, headers)) return code;
  out.presets = presetsAt(bank, headers);
  return 0;
}

int32_t VirtualDevice::load(uint16_t bank, const std::string& path) {
  if (bank > kLastBank) return kBankIndexInvalid;
  if (!ensureState()) return kDeviceInvalid;
  SoundFontInfo info;
  std::string why;
  const int32_t inspected = inspectSoundFontFile(path, info, why);
  if (inspected != 0) {
    reportRefusal(why);
    return inspected;
  }
  const FontRecord record = loadedFontRecord(bank, path, info);
  const uint64_t limit = static_cast<uint64_t>(settings_.memory);
  const int32_t result = store_.update(
      [&](BankState& state) -> int32_t {
        if (const int32_t refused = state.checkLoad(bank, record.banks)) {
          const uint64_t used = state.sampleBytes();
          why =
              path + ": " + state.loadConflict(bank, record.banks) +
              state.fitNote(info.presetBanks, record.sampleBytes, used > limit ? 0 : limit - used);
          return refused;
        }
        const FontRecord* replaced = state.owner(bank) == bank ? state.occupant(bank) : nullptr;
        const uint64_t used = state.sampleBytes() - (replaced ? replaced->sampleBytes : 0);
        if (used > limit || record.sampleBytes > limit - used) {
          why = path + ": not enough sample memory: the font needs " +
                std::to_string(record.sampleBytes) + " bytes, " +
                std::to_string(used > limit ? 0 : limit - used) + " of " + std::to_string(limit) +
                " bytes are free";
          return kSoundMemoryInsufficient;
        }
        state.place(record);
        return 0;
      },
      state_, why, deadline());
  if (result != 0 && !why.empty()) reportRefusal(why);
  if (result == 0) markOpen();
  return result;
}

int32_t VirtualDevice::clear(uint16_t bank) {
  if (!ensureState()) return kDeviceInvalid;
  if (bank > kLastBank) return 0;
  std::string why;
  // The state as it is now, not as this run read it: a bank that has meanwhile
  // become part of another font is no longer this bank's to clear.
  const int32_t result = store_.update(
      [&](BankState& state) { return state.owner(bank) == bank ? state.clear(bank) : 0; }, state_,
      why, deadline());
  if (result != 0 && !why.empty()) reportRefusal(why);
  if (result == 0) markOpen();
  return result;
}

std::unique_ptr<Device> makeVirtualDevice(const DeviceSettings& s, SettingsError& error) {
  VirtualSettings settings;
  if (!readDeviceName(s, settings.name, error)) return nullptr;
  if (const auto memory = s.integers.find("memory"); memory != s.integers.end())
    settings.memory = memory->second;
  settings.store = storeSetting(s, "virtual");
  settings.timeout = millisecondsSetting(s, "timeout", settings.timeout);
  return std::make_unique<VirtualDevice>(std::move(settings));
}

}  // namespace sfman
