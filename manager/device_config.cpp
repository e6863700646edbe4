// The devices file read into devices: each table checked against its
// type's settings and made by the type's factory.
#include "manager/device_config.h"

#include <cctype>

#include "base/whole_number.h"
#include "manager/platform/debug_log.h"
#include "manager/device_tables.h"
#include "manager/device_types.h"
#include "manager/passthrough/manager_library.h"
#include "manager/platform/files.h"
#include "manager/platform/trusted_file.h"
#include "manager/platform/locations.h"
#include "manager/platform/store_folder.h"
#include "manager/platform/host.h"

namespace sfman {

namespace {

using Kind = SettingValue::Kind;

bool readSetting(const std::string& key, const SettingValue& value, SettingKind kind,
                 DeviceSettings& settings, std::string& error) {
  switch (kind) {
    case SettingKind::Text:
      if (value.kind != Kind::Text) return (error = key + " must be a string", false);
      // A zero byte would end the text wherever the system reads it.
      if (value.text.find('\0') != std::string::npos)
        return (error = key + " holds a NUL character", false);
      settings.strings[key] = value.text;
      return true;
    case SettingKind::Integer:
      if (value.kind != Kind::Integer) return (error = key + " must be an integer", false);
      settings.integers[key] = value.integer;
      return true;
    case SettingKind::Memory: {
      int64_t bytes = 0;
      // Any size a machine may have: the interface reports at most its
      // 32-bit maximum.
      const bool ok = value.kind == Kind::Integer ? (bytes = value.integer, bytes >= 0)
                      : value.kind == Kind::Text  ? parseMemory(value.text, bytes)
                                                  : false;
      if (!ok) return (error = key + " must be a size: bytes, or a number with K, M or G", false);
      settings.integers[key] = bytes;
      return true;
    }
    case SettingKind::Boolean:
      if (value.kind != Kind::Boolean) return (error = key + " must be true or false", false);
      settings.flags[key] = value.flag;
      return true;
    case SettingKind::Seconds: {
      const double seconds = value.kind == Kind::Integer ? static_cast<double>(value.integer)
                             : value.kind == Kind::Float ? value.number
                                                         : -1.0;
      if (!(seconds > 0 && seconds <= 86400))
        return (error = key + " must be a number of seconds above 0", false);
      settings.seconds[key] = seconds;
      return true;
    }
  }
  return false;
}

bool readDevice(const DeviceTable& table, int index, const std::string& source,
                const std::string& folder, ConfigResult& result) {
  const auto at = [&source](int line) { return source + ":" + std::to_string(line); };
  DeviceSettings settings;
  settings.index = index;
  settings.folder = folder;
  settings.type = "virtual";
  const SettingEntry* typeEntry = table.find("type");
  if (typeEntry) {
    if (typeEntry->value.kind != Kind::Text)
      return (result.error = at(typeEntry->line) + ": type must be a string", false);
    settings.type = typeEntry->value.text;
  }
  const DeviceType* type = findDeviceType(settings.type);
  if (!type) {
    result.error = at(typeEntry ? typeEntry->line : table.line) + ": unknown device type '" +
                   settings.type + "' (known: " + knownDeviceTypes() + ")";
    return false;
  }
  for (const SettingEntry& entry : table.settings) {
    if (entry.key == "type") continue;
    const SettingKind* known = settingKind(*type, entry.key);
    if (!known) {
      result.error = at(entry.line) + ": unknown setting '" + entry.key + "' for a " +
                     settings.type + " device";
      return false;
    }
    std::string error;
    if (!readSetting(entry.key, entry.value, *known, settings, error)) {
      result.error = at(entry.line) + ": " + error;
      return false;
    }
    settings.lines[entry.key] = entry.line;
  }
  SettingsError error;
  std::unique_ptr<Device> device = type->make(settings, error);
  if (!device) {
    const auto line = settings.lines.find(error.key);
    result.error =
        at(line != settings.lines.end() ? line->second : table.line) + ": " + error.message;
    return false;
  }
  result.devices.push_back(std::move(device));
  return true;
}

// The line of the first byte above 0x7F, or 0. Debian's toml++ 3.3 reaches
// __builtin_unreachable() when it tests some characters outside ASCII for
// white space, on more paths than a string or a comment can fence off
// (found by fuzzing). So the devices file is ASCII; other characters go
// into strings as \uXXXX escapes, which the library decodes safely.
int firstNonAsciiLine(std::string_view text) {
  int line = 1;
  for (const char c : text) {
    if (c == '\n') ++line;
    if (static_cast<unsigned char>(c) > 0x7F) return line;
  }
  return 0;
}

}  // namespace

bool parseMemory(std::string_view text, int64_t& bytes) {
  constexpr uint64_t kLargest = static_cast<uint64_t>(INT64_MAX);
  size_t i = 0;
  const std::optional<int64_t> number = bankvox::readNumberAt(text, i, bankvox::NumberForm{});
  if (!number) return false;
  const uint64_t value = static_cast<uint64_t>(*number);
  uint64_t unit = 1;
  if (i + 1 == text.size()) {
    switch (std::toupper(static_cast<unsigned char>(text[i]))) {
      case 'K':
        unit = 1024;
        break;
      case 'M':
        unit = 1024 * 1024;
        break;
      case 'G':
        unit = 1024 * 1024 * 1024;
        break;
      default:
        return false;
    }
  } else if (i != text.size()) {
    return false;
  }
  if (value > kLargest / unit) return false;
  bytes = static_cast<int64_t>(value * unit);
  return true;
}

namespace {

// Two devices that reach one server with stores of their own would undo
// each other: each restores its records over the other's clears, and
// loads into banks the other holds. One server, one store.
bool oneStoreAServer(ConfigResult& result, const std::string& source) {
  std::vector<size_t> servers;
  for (size_t d = 0; d < result.devices.size(); ++d)
    if (result.devices[d]->reachesAServer()) servers.push_back(d);
  if (servers.size() < 2) return true;
  std::vector<Device::ServerAndStore> reached;
  for (const size_t d : servers) reached.push_back(result.devices[d]->serverAndStore());
  for (size_t i = 0; i < servers.size(); ++i)
    for (size_t j = i + 1; j < servers.size(); ++j) {
      if (reached[i].server != reached[j].server || reached[i].store == reached[j].store) continue;
      result.error = source + ": devices " + std::to_string(servers[i]) + " and " +
                     std::to_string(servers[j]) + " reach one server (" + reached[i].server +
                     ") with stores of their own (" + reached[i].store + ", " + reached[j].store +
                     "): each would undo the other's banks; give them one store, or neither "
                     "a store";
      return false;
    }
  return true;
}

}  // namespace

ConfigResult parseDevices(std::string_view text, const std::string& source,
                          const std::string& folder) {
  ConfigResult result;
  if (const int line = firstNonAsciiLine(text)) {
    result.error = source + ":" + std::to_string(line) +
                   ": a character outside ASCII (write it as \\uXXXX in a string)";
    return result;
  }
  std::vector<DeviceTable> tables;
  if (std::optional<std::vector<DeviceTable>> plain = readPlainDeviceTables(text);
      plain && plain->size() <= kMaxDevices) {
    tables = std::move(*plain);
  } else if (!readTomlDeviceTables(text, source, kMaxDevices, tables, result.error)) {
    return result;
  }
  int index = 0;
  for (const DeviceTable& table : tables)
    if (!readDevice(table, index++, source, folder, result)) return result;
  // A file without devices still has the default one.
  if (result.devices.empty() && !readDevice(DeviceTable{}, 0, source, folder, result))
    return result;
  if (!oneStoreAServer(result, source)) return result;
  result.ok = true;
  return result;
}

// Without a devices file: the devices of a system manager library, where
// there is one that is not ours, then the virtual device.
ConfigResult defaultDevices() {
  ConfigResult result = parseDevices("", "(defaults)");
  const std::string system = systemManagerPath();
  if (system.empty() || !result.ok) return result;
  std::string why;
  std::unique_ptr<TrustedFile> file = openTrustedFile(system, why);
  if (!file && !why.empty()) {
    result.ok = false;
    result.error = system + ": " + why + "; it is not loaded";
    return result;
  }
  std::shared_ptr<ManagerLibrary> library = ManagerLibrary::load(system, std::move(file), why);
  if (!library) {
    debugLog("system manager " + why + "; only the virtual device is offered");
    return result;
  }
  // Made as a devices file that names each of them would make them: the
  // library stays loaded meanwhile, so that each finds it loaded.
  std::vector<std::unique_ptr<Device>> devices;
  const int32_t count = library->deviceCount();
  DeviceSettings settings;
  settings.type = "sfman";
  settings.strings["library"] = system;
  const DeviceType* type = findDeviceType(settings.type);
  for (int32_t d = 0; d < count && devices.size() < kMaxDevices - 1; ++d) {
    settings.index = d;
    settings.integers["device"] = d;
    SettingsError error;
    std::unique_ptr<Device> device = type->make(settings, error);
    if (!device) {
      debugLog("system manager " + error.message + "; only the virtual device is offered");
      return result;
    }
    devices.push_back(std::move(device));
  }
  debugLog("system manager " + system + ": " + std::to_string(count) +
           " devices, then the virtual device");
  for (auto& device : result.devices) devices.push_back(std::move(device));
  result.devices = std::move(devices);
  return result;
}

// Without a devices file a user on a terminal is told what device 0 is:
// its loads look like any other, and it plays nothing.
void noteTheDefaultDevice(const ConfigResult& result) {
  if (!result.ok || result.devices.empty() || result.devices[0]->passesThrough() ||
      !standardErrorIsTerminal() || !noteDueThisSession("default-device"))
    return;
  const std::string file = userConfigFilePath();
  std::string line = "no devices file: device 0 is a virtual device (it keeps banks, plays "
                     "nothing)";
  // Only what is installed is looked at: no server is connected to. The
  // virtual device stays first, so that its banks stay device 0's.
  if (programInstalled("fluidsynth"))
    line +=
        "; " + (file.empty() ? std::string("a devices file") : file) +
        " with [[device]] [[device]] type = \"fluidsynth\" adds FluidSynth's server as device 1";
  else
    line += "; see sfman-devices(5)";
  reportRefusal(line);
}

ConfigResult loadDevices() {
  std::string path = environment("SFMAN_CONFIG");
  if (path.empty()) path = defaultConfigFilePath();
  if (path.empty()) {
    ConfigResult result = defaultDevices();
    noteTheDefaultDevice(result);
    return result;
  }
  std::string text, why;
  // The file names libraries that are loaded and run as the user: it is
  // read through the descriptor that was checked, not by its path again.
  const std::unique_ptr<TrustedFile> file = openTrustedFile(path, why);
  if (!file && !why.empty()) {
    ConfigResult result;
    result.error = path + ": " + why + "; it is not read";
    result.path = path;
    return result;
  }
  if (!file ||
      readRegularFile(file->openedPath(), kMaxDevicesFileBytes, text, why) != ReadStatus::Ok) {
    ConfigResult result;
    result.error = path + ": " + (why.empty() ? "no such file" : why);
    result.path = path;
    return result;
  }
  ConfigResult result = parseDevices(text, path, absoluteParentFolder(path));
  result.path = path;
  return result;
}

}  // namespace sfman
