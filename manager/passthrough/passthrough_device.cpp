// Every call goes to the other library as it comes, and its records and
// result codes come back as they are; only a configured name replaces the
// device's own.
#include "manager/passthrough/passthrough_device.h"

#include <cstring>

#include "manager/passthrough/manager_library.h"
#include "manager/platform/trusted_file.h"
#include "sfman/device_caps.h"
#include "sfman/manager_call.h"
#include "sfman/result_codes.h"
#include "sfman/text_query.h"

namespace sfman {

namespace {
using bankvox::callManager;
using namespace bankvox::sf;  // the result codes

// Presents one numbered device of another manager library as a Device of ours.
// makePassThroughDevice checks the settings, opens the library file and gets the shared library
// from ManagerLibrary::load; the device then holds that library for as long as it lives. A
// forwarding method first takes its entry from the library's table: a null entry is not called but
// answered with kUndefinedError, or with kNotInUse by owner. Other entries are called through
// callManager or, for the two text queries, bankvox::queryBankText.
class PassThroughDevice final : public Device {
 public:
  // `name` empty: the device's own name.
  PassThroughDevice(std::shared_ptr<ManagerLibrary> library, uint16_t device, std::string name);

  bool passesThrough() const override { return true; }
  int32_t open() override;
  int32_t close() override;
  int32_t queryFree() override;
  int32_t caps(DeviceCaps& record) override;
  int32_t memory(int32_t& maximum, int32_t& available) override;
  uint16_t owner(uint16_t bank) override;
  int32_t bankName(uint16_t bank, std::string& name) override;
  int32_t bankFileName(uint16_t bank, std::string& path) override;
  int32_t load(uint16_t bank, const std::string& path) override;
  int32_t clear(uint16_t bank) override;

 private:
  // Shared by bankName and bankFileName, which differ only in the table entry they pass; a null
  // entry is caught here for both.
  int32_t text(bankvox::TextFunction function, uint16_t bank, std::string& text);

  // Shared ownership keeps the other library loaded while this device exists, so the table and the
  // functions it points to stay valid for every call below.
  std::shared_ptr<ManagerLibrary> library_;
  uint16_t device_;
  std::string name_;
};

}  // namespace

PassThroughDevice::PassThroughDevice(std::shared_ptr<ManagerLibrary> library, uint16_t device,
                                     std::string name)
    : library_(std::move(library)), device_(device), name_(std::move(name)) {}

int32_t PassThroughDevice::open() {
  const auto function = library_->api().openDevice;
  return function ? callManager(function, device_) : kUndefinedError;
}

int32_t PassThroughDevice::close() {
  const auto function = library_->api().closeDevice;
  return function ? callManager(function, device_) : kUndefinedError;
}

int32_t PassThroughDevice::queryFree() {
  const auto function = library_->api().queryDeviceFree;
  return function ? callManager(function, device_) : kUndefinedError;
}

int32_t PassThroughDevice::caps(DeviceCaps& record) {
  const auto function = library_->api().getDeviceCaps;
  if (!function) return kUndefinedError;
  const int32_t code = callManager(function, device_, &record);
  // The configured name goes in only after a successful call, since a failed one gives no record
  // worth changing. The other fields stay as the other library filled them.
  if (code == 0 && !name_.empty())
    bankvox::caps::setField(record, bankvox::caps::kDeviceNameOffset,
                            bankvox::caps::kDeviceNameWidth, name_);
  return code;
}

int32_t PassThroughDevice::memory(int32_t& maximum, int32_t& available) {
  const auto function = library_->api().getMemoryStatus;
  return function ? callManager(function, device_, &maximum, &available) : kUndefinedError;
}

uint16_t PassThroughDevice::owner(uint16_t bank) {
  const auto function = library_->api().queryBankOwner;
  if (!function) return kNotInUse;
  // One variable carries the question in and the answer out: where bank 6 is owned by bank 5, it
  // goes in as 6 and comes back as 5.
  uint16_t answer = bank;
  callManager(function, device_, &answer);
  return answer;
}

int32_t PassThroughDevice::text(bankvox::TextFunction function, uint16_t bank, std::string& text) {
  // The text is copied into our own caller's request later, under the
  // rules for a text that does not fit it.
  return function ? bankvox::queryBankText(function, device_, bank, text) : kUndefinedError;
}

int32_t PassThroughDevice::bankName(uint16_t bank, std::string& name) {
  return text(library_->api().getBankName, bank, name);
}

int32_t PassThroughDevice::bankFileName(uint16_t bank, std::string& path) {
  return text(library_->api().getBankFileName, bank, path);
}

int32_t PassThroughDevice::load(uint16_t bank, const std::string& path) {
  const auto function = library_->api().loadBank;
  if (!function) return kUndefinedError;
  LoadRequest request = {};
  // The length counts the closing zero byte: "/sf/p.sf2" has 9 characters and gives 10.
  request.nameLength = static_cast<uint32_t>(path.size() + 1);
  // Points into the caller's string without a copy, so the request must not be used after this
  // call returns.
  request.name = path.c_str();
  request.flags = 0;
  // The interface takes the bank by address. It is the address of this method's own copy, so a
  // change made there does not reach our caller.
  return callManager(function, device_, &bank, &request);
}

int32_t PassThroughDevice::clear(uint16_t bank) {
  const auto function = library_->api().clearBank;
  return function ? callManager(function, device_, &bank) : kUndefinedError;
}

std::unique_ptr<Device> makePassThroughDevice(const DeviceSettings& s, SettingsError& error) {
  const auto library = s.strings.find("library");
  if (library == s.strings.end()) {
    error = {"an sfman device needs its library, by its full path", ""};
    return nullptr;
  }
  int64_t device = 0;
  if (const auto number = s.integers.find("device"); number != s.integers.end()) {
    // Checked while still 64 bits wide, because the cast to uint16_t further down would turn 65536
    // into device 0 without a word.
    if (number->second < 0 || number->second > 65535) {
      error = {"device must be between 0 and 65535", "device"};
      return nullptr;
    }
    device = number->second;
  }
  std::string name;
  if (!readDeviceName(s, name, error)) return nullptr;
  std::string why;
  std::unique_ptr<TrustedFile> file = openTrustedFile(library->second, why);
  // A null file with an empty reason is not refused here. It goes on to ManagerLibrary::load,
  // which words the error for a relative path or a missing file, and needs no file at all for a
  // library that is already loaded.
  if (!file && !why.empty()) {
    error = {"library " + library->second + ": " + why + "; it is not loaded", "library"};
    return nullptr;
  }
  // The load writes its reason straight into error.message, so on failure only the key is left to
  // fill in.
  std::shared_ptr<ManagerLibrary> loaded =
      ManagerLibrary::load(library->second, std::move(file), error.message);
  if (!loaded) {
    error.key = "library";
    return nullptr;
  }
  return std::make_unique<PassThroughDevice>(std::move(loaded), static_cast<uint16_t>(device),
                                             name);
}

}  // namespace sfman
