// A scriptable manager library for the tests: its devices, banks, answers
// and failures come from a scenario file named by FAKE_SFMAN_SCENARIO, read
// when the entry function is called, and every call is appended with its
// arguments to the file named by FAKE_SFMAN_LOG. Built as a library for the
// client to load, and into test programs that run the client in-process
// (FAKE_SFMAN_IN_PROCESS: the table is then `fakeManagerExport`).
//
// Scenario lines (a "device N" line selects the device later lines apply to):
//   count N | count-unwritten | entry-result N | device N
//   busy | open-result N... | close-result N | caps-result N | load-result N
//   flags HEX | caps-name TEXT | caps-manager TEXT | caps-version TEXT
//   caps-unterminated | memory MAX AVAILABLE
//   bank B | name B TEXT | file B TEXT | owned B OWNER | raw-owner B VALUE
//   name-result B N | file-result B N | clear-result B N | sticky B N (-1: always)
//   moved-text (bank texts are written to a buffer of its own, whose address
//   replaces the request's) | null-text (the request's address is set to
//   null, and the call succeeds) | reenter (open calls back into the manager
//   library named by FAKE_SFMAN_REENTER, and logs what it answered)
#ifndef _WIN32
#include <dlfcn.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sfman/device_caps.h"
#include "sfman/sfman_api.h"

// Built once with each of 32-bit Windows' conventions: the client must
// cope with a manager that pops its own arguments and one that does not.
#if defined(FAKE_SFMAN_CDECL) && defined(_WIN32) && !defined(_WIN64)
#define FAKE_CALL __cdecl
#else
#define FAKE_CALL SFMAN_CALL
#endif

namespace {

struct FakeBank {
  int owner = 0;
  std::string name;
  std::string file;
};

struct FakeDevice {
  bool busy = false;
  std::vector<int32_t> openResults{0};
  int32_t closeResult = 0, capsResult = 0, loadResult = 0;
  uint32_t flags = 0xC0000000u;
  std::string capsName = "Fake Device", capsManager = "Fake Manager", capsVersion = "1.0";
  bool unterminated = false;
  int32_t maximum = 0, available = 0;
  std::map<int, FakeBank> banks;
  std::map<int, uint16_t> rawOwner;
  std::map<int, int32_t> nameResult, fileResult, clearResult;
  std::map<int, int> sticky;
};

struct FakeState {
  bool movedText = false;
  bool nullText = false;
  bool reenter = false;
  int count = 1;
  bool countWritten = true;
  int32_t entryResult = 0;
  std::vector<FakeDevice> devices = std::vector<FakeDevice>(1);
};

FakeState state;

void logLine(const std::string& text) {
  const char* path = std::getenv("FAKE_SFMAN_LOG");
  if (!path || !*path) return;
  if (std::FILE* log = std::fopen(path, "a")) {
    std::fprintf(log, "%s\n", text.c_str());
    std::fclose(log);
  }
}

std::string restOfLine(std::istringstream& in) {
  std::string rest;
  std::getline(in, rest);
  if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
  return rest;
}

// A line about the manager as a whole, or the device that later lines
// are about; false for a key of another kind.
bool readManagerLine(const std::string& key, std::istringstream& in, FakeDevice*& device) {
  int b = 0;
  if (key == "count") {
    in >> state.count;
    if (state.count > 0) state.devices.resize(static_cast<size_t>(state.count));
    device = &state.devices[0];
  } else if (key == "count-unwritten") {
    state.countWritten = false;
  } else if (key == "moved-text") {
    state.movedText = true;
  } else if (key == "null-text") {
    state.nullText = true;
  } else if (key == "reenter") {
    state.reenter = true;
  } else if (key == "entry-result") {
    in >> state.entryResult;
  } else if (key == "device") {
    in >> b;
    const size_t index = b < 0 ? 0 : static_cast<size_t>(b);
    if (state.devices.size() <= index) state.devices.resize(index + 1);
    device = &state.devices[index];
  } else {
    return false;
  }
  return true;
}

// A line about the device as a whole; false for a key of another kind.
bool readDeviceLine(const std::string& key, std::istringstream& in, FakeDevice& device) {
  if (key == "busy") {
    device.busy = true;
  } else if (key == "open-result") {
    // One result a call; the last one repeats.
    device.openResults.clear();
    for (int32_t r; in >> r;) device.openResults.push_back(r);
    if (device.openResults.empty()) device.openResults.push_back(0);
  } else if (key == "close-result") {
    in >> device.closeResult;
  } else if (key == "caps-result") {
    in >> device.capsResult;
  } else if (key == "load-result") {
    in >> device.loadResult;
  } else if (key == "flags") {
    in >> std::hex >> device.flags;
  } else if (key == "caps-name") {
    device.capsName = restOfLine(in);
  } else if (key == "caps-manager") {
    device.capsManager = restOfLine(in);
  } else if (key == "caps-version") {
    device.capsVersion = restOfLine(in);
  } else if (key == "caps-unterminated") {
    device.unterminated = true;
  } else if (key == "memory") {
    in >> device.maximum >> device.available;
  } else {
    return false;
  }
  return true;
}

// A line about one bank of the device.
void readBankLine(const std::string& key, std::istringstream& in, FakeDevice& device) {
  int b = 0;
  long n = 0;
  if (key == "bank") {
    in >> b;
    device.banks[b] =
        FakeBank{b, "Bank " + std::to_string(b), "/sf/bank" + std::to_string(b) + ".sf2"};
  } else if (key == "name") {
    in >> b;
    device.banks[b].name = restOfLine(in);
  } else if (key == "file") {
    in >> b;
    device.banks[b].file = restOfLine(in);
  } else if (key == "owned") {
    in >> b >> n;
    device.banks[b] = FakeBank{static_cast<int>(n), "", ""};
  } else if (key == "raw-owner") {
    in >> b >> n;
    device.rawOwner[b] = static_cast<uint16_t>(n);
  } else if (key == "name-result") {
    in >> b >> n;
    device.nameResult[b] = static_cast<int32_t>(n);
  } else if (key == "file-result") {
    in >> b >> n;
    device.fileResult[b] = static_cast<int32_t>(n);
  } else if (key == "clear-result") {
    in >> b >> n;
    device.clearResult[b] = static_cast<int32_t>(n);
  } else if (key == "sticky") {
    in >> b >> n;
    device.sticky[b] = static_cast<int>(n);
  }
}

void loadScenario() {
  state = FakeState{};
  const char* path = std::getenv("FAKE_SFMAN_SCENARIO");
  if (!path || !*path) return;
  std::ifstream file(path);
  std::string line;
  FakeDevice* device = &state.devices[0];
  while (std::getline(file, line)) {
    std::istringstream in(line);
    std::string key;
    if (!(in >> key) || key[0] == '#') continue;
    if (!readManagerLine(key, in, device) && !readDeviceLine(key, in, *device))
      readBankLine(key, in, *device);
  }
}

FakeDevice* find(uint16_t device) {
  if (device >= state.count || device >= state.devices.size()) return nullptr;
  return &state.devices[device];
}

std::string call(const char* name, uint16_t device) {
  return std::string(name) + " " + std::to_string(device);
}

int32_t valueOr(const std::map<int, int32_t>& table, int key) {
  const auto found = table.find(key);
  return found == table.end() ? 0 : found->second;
}

int32_t FAKE_CALL getDeviceCount(uint16_t* count) {
  logLine("count");
  if (state.countWritten) *count = static_cast<uint16_t>(state.count);
  return 0;
}

int32_t FAKE_CALL getDeviceCaps(uint16_t device, DeviceCaps* caps) {
  logLine(call("caps", device));
  FakeDevice* d = find(device);
  if (!d) return 113;
  if (d->capsResult) return d->capsResult;
  std::memset(caps->bytes, 0, sizeof caps->bytes);
  bankvox::caps::setFlags(*caps, d->flags);
  using namespace bankvox::caps;
  setField(*caps, kDeviceNameOffset, kDeviceNameWidth, d->capsName);
  setField(*caps, kManagerNameOffset, kManagerNameWidth, d->capsManager);
  setField(*caps, kManagerVersionOffset, kManagerVersionWidth, d->capsVersion);
  if (d->unterminated)
    std::memset(caps->bytes + kDeviceNameOffset, 'A', sizeof caps->bytes - kDeviceNameOffset);
  return 0;
}

int32_t FAKE_CALL queryDeviceFree(uint16_t device) {
  logLine(call("free", device));
  FakeDevice* d = find(device);
  if (!d) return 113;
  return d->busy ? 202 : 0;
}

// Calls the entry of another library already loaded in this process, as a
// manager that hands requests back to its host would.
void reenter() {
#ifndef _WIN32
  const char* path = std::getenv("FAKE_SFMAN_REENTER");
  void* library = path ? dlopen(path, RTLD_NOW | RTLD_NOLOAD) : nullptr;
  const auto* entry =
      library ? static_cast<const SfManagerEntry*>(dlsym(library, "SFManager")) : nullptr;
  SfManagerApi* table = nullptr;
  logLine("reenter " + std::to_string(entry ? (*entry)(SFMAN_INTERFACE_VERSION, &table) : -1));
  if (library) dlclose(library);
#endif
}

int32_t FAKE_CALL openDevice(uint16_t device) {
  logLine(call("open", device));
  if (state.reenter) reenter();
  FakeDevice* d = find(device);
  if (!d) return 113;
  const int32_t result = d->openResults.front();
  if (d->openResults.size() > 1) d->openResults.erase(d->openResults.begin());
  return result;
}

int32_t FAKE_CALL closeDevice(uint16_t device) {
  logLine(call("close", device));
  FakeDevice* d = find(device);
  return d ? d->closeResult : 113;
}

int32_t FAKE_CALL queryBankOwner(uint16_t device, uint16_t* bank) {
  logLine(call("owner", device) + " " + std::to_string(*bank));
  FakeDevice* d = find(device);
  if (!d) return 113;
  const auto raw = d->rawOwner.find(*bank);
  if (raw != d->rawOwner.end()) {
    *bank = raw->second;
    return 0;
  }
  const auto found = d->banks.find(*bank);
  *bank = found == d->banks.end() ? 0xFFFF : static_cast<uint16_t>(found->second.owner);
  return 0;
}

int32_t FAKE_CALL getMemoryStatus(uint16_t device, int32_t* maximum, int32_t* available) {
  logLine(call("memory", device));
  FakeDevice* d = find(device);
  if (!d) return 113;
  *maximum = d->maximum;
  *available = d->available;
  return 0;
}

int32_t FAKE_CALL loadBank(uint16_t device, uint16_t* bank, LoadRequest* request) {
  logLine(call("load", device) + " " + std::to_string(*bank) +
          " length=" + std::to_string(request->nameLength) +
          " flags=" + std::to_string(request->flags) + " " + request->name);
  FakeDevice* d = find(device);
  if (!d) return 113;
  if (d->loadResult) return d->loadResult;
  d->banks[*bank] = FakeBank{*bank, "Loaded", request->name};
  return 0;
}

int32_t text(const char* name, uint16_t device, uint16_t* bank, TextRequest* request, bool file) {
  logLine(call(name, device) + " " + std::to_string(*bank));
  FakeDevice* d = find(device);
  if (!d) return 113;
  const int32_t result = valueOr(file ? d->fileResult : d->nameResult, *bank);
  if (result) return result;
  const auto found = d->banks.find(*bank);
  if (found == d->banks.end()) return 106;
  const std::string& value = file ? found->second.file : found->second.name;
  if (state.movedText) {
    // Longer than the caller's buffer, so that a text of any length can be
    // handed back this way.
    static char own[4096];
    std::strncpy(own, value.c_str(), sizeof own - 1);
    request->buffer = own;
    return 0;
  }
  if (state.nullText) {
    request->buffer = nullptr;
    return 0;
  }
  std::strncpy(request->buffer, value.c_str(), request->size);
  return 0;
}

int32_t FAKE_CALL getBankName(uint16_t device, uint16_t* bank, TextRequest* request) {
  return text("name", device, bank, request, false);
}

int32_t FAKE_CALL getBankFileName(uint16_t device, uint16_t* bank, TextRequest* request) {
  return text("file", device, bank, request, true);
}

int32_t FAKE_CALL clearBank(uint16_t device, uint16_t* bank) {
  logLine(call("clear", device) + " " + std::to_string(*bank));
  FakeDevice* d = find(device);
  if (!d) return 113;
  if (const int32_t result = valueOr(d->clearResult, *bank)) return result;
  auto sticky = d->sticky.find(*bank);
  if (sticky != d->sticky.end() && sticky->second != 0) {
    if (sticky->second > 0) --sticky->second;
    return 0;
  }
  const int owner = *bank;
  for (auto it = d->banks.begin(); it != d->banks.end();)
    it = it->second.owner == owner ? d->banks.erase(it) : std::next(it);
  return 0;
}

// The table's slots have the interface's (stdcall) types; a cdecl build
// puts its own functions there all the same, as such a manager does.
template <typename Slot, typename Function>
Slot slot(Function function) {
  return reinterpret_cast<Slot>(reinterpret_cast<void (*)()>(function));
}

SfManagerApi api = {slot<decltype(SfManagerApi::getDeviceCount)>(getDeviceCount),
                    slot<decltype(SfManagerApi::getDeviceCaps)>(getDeviceCaps),
                    nullptr,
                    slot<decltype(SfManagerApi::queryDeviceFree)>(queryDeviceFree),
                    slot<decltype(SfManagerApi::openDevice)>(openDevice),
                    slot<decltype(SfManagerApi::closeDevice)>(closeDevice),
                    slot<decltype(SfManagerApi::queryBankOwner)>(queryBankOwner),
                    slot<decltype(SfManagerApi::getMemoryStatus)>(getMemoryStatus),
                    nullptr,
                    nullptr,
                    nullptr,
                    slot<decltype(SfManagerApi::loadBank)>(loadBank),
                    slot<decltype(SfManagerApi::getBankName)>(getBankName),
                    slot<decltype(SfManagerApi::getBankFileName)>(getBankFileName),
                    slot<decltype(SfManagerApi::clearBank)>(clearBank)};

int32_t FAKE_CALL entry(uint32_t version, SfManagerApi** table) {
  loadScenario();
  logLine("entry " + std::to_string(version));
  if (state.entryResult) return state.entryResult;
  *table = &api;
  return 0;
}

#ifndef FAKE_SFMAN_IN_PROCESS
__attribute__((constructor)) void loaded() { logLine("library-load"); }
__attribute__((destructor)) void unloaded() { logLine("library-unload"); }
#endif

}  // namespace

#ifdef _WIN32
#define FAKE_EXPORT __declspec(dllexport)
#else
#define FAKE_EXPORT __attribute__((visibility("default")))
#endif

#ifdef FAKE_SFMAN_IN_PROCESS
// Linked into a test program, which hands it to the client itself.
SfManagerEntry fakeManagerExport[] = {slot<SfManagerEntry>(entry)};
#else
extern "C" {
FAKE_EXPORT SfManagerEntry SFManager[] = {slot<SfManagerEntry>(entry)};
}
#endif
