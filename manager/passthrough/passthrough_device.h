// A device of another manager library, passed through: our library can then
// stand beside a sound card's own manager (which the program's folder would
// otherwise hide) and offer its devices next to ours. Every call goes to the
// other library as it comes, and its records and result codes come back as
// they are; only a configured name replaces the device's own.
#pragma once

#include <memory>
#include <string>

#include "manager/device/device.h"
#include "manager/platform/trusted_file.h"
#include "sfman/text_query.h"

namespace sfman {

// Another manager library, loaded by its full path, never our own file.
class ManagerLibrary {
 public:
  // Loads the library at `path` through `file`, the file that was opened
  // and checked there (see openTrustedFile), which it keeps open while the
  // library is loaded: the loader knows a library by the name it was
  // loaded by, and that name must not come to mean another file. Null with
  // `why` for a path that is not a full path, a file that is missing or
  // cannot be loaded, a library without the manager's export or whose
  // entry refuses, and our own library.
  static std::shared_ptr<ManagerLibrary> load(const std::string& path,
                                              std::unique_ptr<TrustedFile> file, std::string& why);
  ~ManagerLibrary();
  ManagerLibrary(const ManagerLibrary&) = delete;
  ManagerLibrary& operator=(const ManagerLibrary&) = delete;

  const SfManagerApi& api() const { return *api_; }
  int32_t deviceCount() const;

 private:
  ManagerLibrary(void* handle, SfManagerApi* api, std::unique_ptr<TrustedFile> file);

  void* handle_;
  SfManagerApi* api_;
  std::unique_ptr<TrustedFile> file_;  // after handle_: closed once the library is
};

class PassThroughDevice : public Device {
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
  int32_t text(bankvox::TextFunction function, uint16_t bank, std::string& text);

  std::shared_ptr<ManagerLibrary> library_;
  uint16_t device_;
  std::string name_;
};

}  // namespace sfman
