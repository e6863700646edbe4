#include "manager/device_types.h"

#include <algorithm>
#include <utility>
#include <cctype>

#include "manager/fluidsynth/fluid_device.h"
#include "manager/passthrough/passthrough_device.h"
#include "manager/platform/files.h"
#include "manager/platform/trusted_file.h"
#include "manager/platform/locations.h"
#include "manager/platform/host.h"
#include "manager/platform/local_listeners.h"
#include "manager/virtual/virtual_device.h"

namespace sfman {

namespace {

constexpr size_t kMaxDeviceName = 39;

// The name setting, when there is one, into `name`; false when too long for
// the caps record's field.
bool readName(const DeviceSettings& s, std::string& name, std::string& error, std::string& key) {
  const auto given = s.strings.find("name");
  if (given == s.strings.end()) return true;
  if (given->second.size() > kMaxDeviceName) {
    error = "name is longer than 39 bytes";
    key = "name";
    return false;
  }
  name = given->second;
  return true;
}

std::chrono::milliseconds milliseconds(double seconds) {
  return std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000 + 0.5));
}

std::unique_ptr<Device> makeVirtual(const DeviceSettings& s, std::string& error, std::string& key) {
  VirtualSettings settings;
  if (!readName(s, settings.name, error, key)) return nullptr;
  if (const auto memory = s.integers.find("memory"); memory != s.integers.end())
    settings.memory = memory->second;
  if (const auto store = s.strings.find("store"); store != s.strings.end())
    settings.store = resolveAgainst(s.folder, store->second);
  else
    settings.store = stateFolder() + "/virtual-" + std::to_string(s.index) + ".json";
  if (const auto t = s.seconds.find("timeout"); t != s.seconds.end())
    settings.timeout = milliseconds(t->second);
  return std::make_unique<VirtualDevice>(std::move(settings));
}

std::unique_ptr<Device> makeFluid(const DeviceSettings& s, std::string& error, std::string& key) {
  FluidSettings settings;
  if (const auto host = s.strings.find("host"); host != s.strings.end()) {
    if (host->second.empty()) {
      error = "host is empty";
      key = "host";
      return nullptr;
    }
    settings.host = host->second;
  }
  if (const auto port = s.integers.find("port"); port != s.integers.end()) {
    if (port->second < 1 || port->second > 65535) {
      error = "port must be between 1 and 65535";
      key = "port";
      return nullptr;
    }
    settings.port = static_cast<uint16_t>(port->second);
  } else {
    settings.portNamed = false;
  }
  if (const auto owner = s.strings.find("owner"); owner != s.strings.end()) {
    settings.owner = userNamed(owner->second);
    if (!settings.owner) {
      error = "owner names no user of this system";
      key = "owner";
      return nullptr;
    }
  }
  // A server of this machine without a port is found where it listens.
  const bool found = !settings.portNamed && isLoopbackHost(settings.host);
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on the sum.
  std::string address = settings.host;
  if (!found) address += ":" + std::to_string(settings.port);
  settings.name = "FluidSynth ";
  settings.name += address;
  settings.name.resize(std::min(settings.name.size(), kMaxDeviceName));
  if (!readName(s, settings.name, error, key)) return nullptr;
  settings.memory = clampMemory(physicalMemoryBytes());
  if (const auto memory = s.integers.find("memory"); memory != s.integers.end())
    settings.memory = memory->second;
  if (const auto t = s.seconds.find("connect-timeout"); t != s.seconds.end())
    settings.connectTimeout = milliseconds(t->second);
  if (const auto t = s.seconds.find("timeout"); t != s.seconds.end())
    settings.timeout = milliseconds(t->second);
  if (const auto store = s.strings.find("store"); store != s.strings.end())
    settings.store = resolveAgainst(s.folder, store->second);
  else {
    // Named after the server's resolved address at the first open.
    settings.defaultStore = true;
    settings.store = stateFolder() + "/fluidsynth-" + fileKey(settings.host) + "-" +
                     std::to_string(settings.port) + ".json";
  }
  if (const auto keep = s.flags.find("keep-banks"); keep != s.flags.end())
    settings.keepBanks = keep->second;
  if (const auto onDemand = s.flags.find("samples-on-demand"); onDemand != s.flags.end())
    settings.samplesOnDemand = onDemand->second;
  // One lock a server for all of the user's devices that reach it, beside
  // the default stores.
  settings.serverLockFolder = stateFolder();
  if (settings.serverLockFolder.empty() && !settings.store.empty())
    settings.serverLockFolder = absoluteParentFolder(settings.store);
  settings.serverLockName =
      "server-" + fileKey(settings.host) + "-" + std::to_string(settings.port) + ".lock";
  return std::make_unique<FluidDevice>(std::move(settings));
}

std::unique_ptr<Device> makeSfman(const DeviceSettings& s, std::string& error, std::string& key) {
  const auto library = s.strings.find("library");
  if (library == s.strings.end()) {
    error = "an sfman device needs its library, by its full path";
    return nullptr;
  }
  int64_t device = 0;
  if (const auto number = s.integers.find("device"); number != s.integers.end()) {
    if (number->second < 0 || number->second > 65535) {
      error = "device must be between 0 and 65535";
      key = "device";
      return nullptr;
    }
    device = number->second;
  }
  std::string name;
  if (!readName(s, name, error, key)) return nullptr;
  std::string why;
  std::unique_ptr<TrustedFile> file = openTrustedFile(library->second, why);
  if (!file && !why.empty()) {
    error = "library " + library->second + ": " + why + "; it is not loaded";
    key = "library";
    return nullptr;
  }
  std::shared_ptr<ManagerLibrary> loaded =
      ManagerLibrary::load(library->second, std::move(file), error);
  if (!loaded) {
    key = "library";
    return nullptr;
  }
  return std::make_unique<PassThroughDevice>(std::move(loaded), static_cast<uint16_t>(device),
                                             name);
}

// Constant data, so that reading a devices file builds no table first.
constexpr SettingRule kVirtualSettings[] = {{"name", SettingKind::Text},
                                            {"memory", SettingKind::Memory},
                                            {"store", SettingKind::Text},
                                            {"timeout", SettingKind::Seconds}};
constexpr SettingRule kFluidSettings[] = {
    {"host", SettingKind::Text},          {"port", SettingKind::Integer},
    {"owner", SettingKind::Text},         {"name", SettingKind::Text},
    {"memory", SettingKind::Memory},      {"connect-timeout", SettingKind::Seconds},
    {"timeout", SettingKind::Seconds},    {"store", SettingKind::Text},
    {"keep-banks", SettingKind::Boolean}, {"samples-on-demand", SettingKind::Boolean}};
constexpr SettingRule kSfmanSettings[] = {
    {"library", SettingKind::Text}, {"device", SettingKind::Integer}, {"name", SettingKind::Text}};

const DeviceType kTypes[] = {
    {"virtual", kVirtualSettings, makeVirtual},
    {"fluidsynth", kFluidSettings, makeFluid},
    {"sfman", kSfmanSettings, makeSfman},
};

}  // namespace

const DeviceType* findDeviceType(std::string_view name) {
  for (const DeviceType& type : kTypes)
    if (name == type.name) return &type;
  return nullptr;
}

const SettingKind* settingKind(const DeviceType& type, std::string_view key) {
  for (const SettingRule& rule : type.settings)
    if (key == rule.key) return &rule.kind;
  return nullptr;
}

}  // namespace sfman
