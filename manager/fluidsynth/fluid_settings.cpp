// Each default is where the devices file says it is (sfman-devices(5)).
#include "manager/fluidsynth/fluid_settings.h"

#include <algorithm>

#include "manager/device/device.h"
#include "manager/fluidsynth/fluid_identity.h"
#include "manager/platform/files.h"
#include "manager/platform/host.h"
#include "manager/platform/local_listeners.h"
#include "manager/platform/locations.h"

namespace sfman::fluid {

namespace {

// Where the server is, and whose it may be.
bool readServer(const DeviceSettings& s, FluidSettings& settings, SettingsError& error) {
  if (const auto host = s.strings.find("host"); host != s.strings.end()) {
    if (host->second.empty()) return (error = {"host is empty", "host"}, false);
    settings.host = host->second;
  }
  if (const auto port = s.integers.find("port"); port != s.integers.end()) {
    if (port->second < 1 || port->second > 65535)
      return (error = {"port must be between 1 and 65535", "port"}, false);
    settings.port = static_cast<uint16_t>(port->second);
  } else {
    settings.portNamed = false;
  }
  if (const auto owner = s.strings.find("owner"); owner != s.strings.end()) {
    settings.owner = userNamed(owner->second);
    if (!settings.owner) return (error = {"owner names no user of this system", "owner"}, false);
  }
  return true;
}

// "FluidSynth <host>[:<port>]", cut to the caps record's field: a server of
// this machine without a port is found where it listens.
std::string defaultName(const FluidSettings& settings) {
  const bool found = !settings.portNamed && isLoopbackHost(settings.host);
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on the sum.
  std::string name = "FluidSynth ";
  name += settings.host;
  if (!found) {
    name += ':';
    name += std::to_string(settings.port);
  }
  name.resize(std::min(name.size(), kMaxDeviceName));
  return name;
}

}  // namespace

bool readFluidSettings(const DeviceSettings& s, FluidSettings& settings, SettingsError& error) {
  if (!readServer(s, settings, error)) return false;
  settings.name = defaultName(settings);
  if (!readDeviceName(s, settings.name, error)) return false;
  settings.memory = clampMemory(physicalMemoryBytes());
  if (const auto memory = s.integers.find("memory"); memory != s.integers.end())
    settings.memory = memory->second;
  settings.connectTimeout = millisecondsSetting(s, "connect-timeout", settings.connectTimeout);
  settings.timeout = millisecondsSetting(s, "timeout", settings.timeout);
  const std::string key = fileKey(settings.host) + "-" + std::to_string(settings.port);
  if (const auto store = s.strings.find("store"); store != s.strings.end()) {
    settings.store = resolveAgainst(s.folder, store->second);
  } else {
    // Named after the server's resolved address at the first open.
    settings.defaultStore = true;
    settings.store = stateFolder() + "/fluidsynth-" + key + ".json";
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
  settings.serverLockName = "server-" + key + ".lock";
  return true;
}

}  // namespace sfman::fluid
