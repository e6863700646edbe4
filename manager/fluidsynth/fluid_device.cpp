// The device's operations on its server, each under the server's lock
// while the device is open. Every change is recorded in the store before
// the server sees it, so that a run cut off at any step leaves the next
// open a store from which it can settle what the server holds.
#include "manager/fluidsynth/fluid_device.h"

#include <algorithm>
#include <map>
#include <utility>

#include "base/path_text.h"
#include "manager/fluidsynth/fluid_device_class.h"
#include "manager/fluidsynth/fluid_records.h"
#include "manager/platform/debug_log.h"
#include "manager/platform/files.h"
#include "manager/platform/local_listeners.h"
#include "sfman/result_codes.h"

namespace sfman {

std::unique_ptr<Device> makeFluidDevice(const DeviceSettings& settings, SettingsError& error) {
  fluid::FluidSettings read;
  if (!fluid::readFluidSettings(settings, read, error)) return nullptr;
  return std::make_unique<fluid::FluidDevice>(std::move(read));
}

}  // namespace sfman

namespace sfman::fluid {

namespace {
using namespace bankvox::sf;  // the result codes
using Clock = std::chrono::steady_clock;
}  // namespace

FluidDevice::FluidDevice(FluidSettings settings)
    : settings_(std::move(settings)), store_(settings_.store) {}

void FluidDevice::identify() {
  if (identified_) return;
  identified_ = true;
  server_ = identifyServer(settings_.host, settings_.port, settings_.portNamed, settings_.name);
  settings_.port = server_.port;
  settings_.serverLockName = "server-" + server_.key + ".lock";
  if (!settings_.defaultStore) return;
  const std::string canonical =
      std::string(bankvox::folderOf(settings_.store, bankvox::PathRule::Windows)) + "fluidsynth-" +
      server_.key + ".json";
  if (canonical == settings_.store) return;
  spelledStore_ = settings_.store;
  settings_.store = canonical;
  store_ = BankStore(canonical);
}

Device::ServerAndStore FluidDevice::serverAndStore() {
  identify();
  return {server_.server, settings_.store};
}

void FluidDevice::adoptSpelledStore() {
  if (spelledStore_.empty()) return;
  // Looked at once a run, not at every open.
  BankStore spelled(std::exchange(spelledStore_, std::string()));
  BankState old;
  std::string why;
  if (!spelled.openFolder(false, why) || !spelled.read(old, why) || old == BankState{}) return;
  const int32_t code = changeStore([&](BankState& state) {
    if (state == BankState{}) state = old;
    return 0;
  });
  if (code == 0)
    debugLog(label() + ": the banks of " + spelled.path() + " are carried over to " +
             settings_.store);
}

FluidShell::Deadline FluidDevice::deadline() {
  if (!deadline_) deadline_ = Clock::now() + settings_.timeout;
  return *deadline_;
}

std::string FluidDevice::label() const {
  return settings_.name + " (" + settings_.host + ":" + std::to_string(settings_.port) + ")";
}

int32_t FluidDevice::reportFailure(int32_t code, const std::string& why) {
  reportRefusal(label() + ": " + why);
  return code;
}

int32_t FluidDevice::changeStore(const BankStore::Change& change, std::string* why) {
  return store_.updateReporting(change, state_, deadline(), why);
}

ServerLockPlace FluidDevice::lockPlace() const {
  return {settings_.serverLockFolder, settings_.serverLockName, settings_.name, label()};
}

std::function<bool()> FluidDevice::serverAtWork() {
  // Only a server of this machine shows its work: a remote one that the
  // deadline finds loading is left to the next run.
  if (!server_.local) return {};
  if (serverProcess_ == 0) {
    serverProcess_ = listenerProcess(settings_.port);
    if (serverProcess_ == 0) serverProcess_ = -1;
  }
  return watchServerWork(serverProcess_);
}

int32_t FluidDevice::connectShell(std::string& why) {
  if (shell_ && shell_->usable()) {
    std::vector<std::string> reply;
    if (shell_->command("", reply) == 0) return 0;
    // The server restarted or dropped us since: a connection of its own.
    debugLog(label() + ": the kept connection is gone (" + shell_->failure() +
             "); connecting again");
  }
  shell_.reset();
  int32_t code = checkServerOwner(server_, settings_.owner, why);
  if (code != 0) return code;
  shell_ = FluidShell::connect({settings_.host, settings_.port}, settings_.connectTimeout,
                               deadline(), code, why, label());
  return code;
}

int32_t FluidDevice::open() {
  asked_.reset();
  int32_t code = 0;
  std::string why;
  // The lock comes first and is held until close: the server never sees
  // two bankvox clients at once.
  identify();
  serverLock_ = lockServer(lockPlace(), deadline(), code, why);
  if (!serverLock_) return reportFailure(code, why);
  adoptSpelledStore();
  if ((code = connectShell(why)) != 0) {
    serverLock_.reset();
    return reportFailure(code, why);
  }
  code = reconcile();
  if (code != 0) {
    if (!shell_->usable()) shell_.reset();
    serverLock_.reset();
    return code;
  }
  tellForgotten();
  open_ = true;
  return 0;
}

int32_t FluidDevice::close() {
  // Every command has read its reply, or given up on a single owed line.
  // The connection stays for the run's next open; the lock goes.
  open_ = false;
  asked_.reset();
  if (shell_ && !shell_->usable()) shell_.reset();
  serverLock_.reset();
  return 0;
}

void FluidDevice::release() {
  if (open_) return;
  shell_.reset();
  store_.releaseFolder();
}

int32_t FluidDevice::queryFree() {
  if (open_) return 0;
  identify();
  // A server that another run is talking to is busy, and is not asked.
  int32_t code = 0;
  std::string why;
  const auto lock = lockServer(lockPlace(), Clock::now(), code, why);
  if (!lock) return code;
  // The connection that answers is kept for the open that follows.
  return connectShell(why);
}

int32_t FluidDevice::caps(DeviceCaps& record) {
  fillSoftwareSynthCaps(record, settings_.name);
  return 0;
}

int32_t FluidDevice::memory(int32_t& maximum, int32_t& available) {
  reportMemory(settings_.memory, state_.sampleBytes(), maximum, available);
  return 0;
}

int32_t FluidDevice::instPresets(int64_t id, std::vector<InstPreset>& presets, bool& gone) {
  gone = false;
  std::vector<std::string> reply;
  if (const int32_t code = shell_->command("inst " + std::to_string(id), reply))
    return reportFailure(code, shell_->failure());
  if (reply.size() == 1 && reply[0] == "inst: invalid font number") {
    gone = true;
    return 0;
  }
  auto parsed = parseInstPresets(reply);
  if (!parsed)
    return reportFailure(kUndefinedError, "cannot read the presets of font " + std::to_string(id));
  presets = std::move(*parsed);
  return 0;
}

int32_t FluidDevice::instBanks(int64_t id, std::vector<int>& banks, bool& gone) {
  std::vector<InstPreset> presets;
  if (const int32_t code = instPresets(id, presets, gone)) return code;
  banks = distinctBanks(presets);
  return 0;
}

std::string FluidDevice::fontHolder(const LoadedFont& font) const {
  for (const FontRecord& record : state_.fonts())
    if (record.fontId == font.id) return "bank " + std::to_string(record.bank);
  return "font " + std::to_string(font.id) + " (" + font.path + ")";
}

// What the server holds, asked of it: the fonts' stack (`fonts`, the
// newest first) and each font's presets down to ours. Of two fonts that
// define one bank and program, a program change reaches the one loaded
// last.
int32_t FluidDevice::presets(uint16_t bank, bankvox::PresetList& list) {
  const FontRecord* record = bank <= kLastBank ? state_.occupant(bank) : nullptr;
  if (!record || record->bank != bank) return kBankIndexInvalid;
  if (!open_ || !shell_) return kDeviceInvalid;
  // Asked once an open: a listing of every bank asks each font once.
  if (!asked_) {
    ServerPresets asked;
    if (const int32_t code = listFonts(asked.fonts)) return code;
    asked_ = std::move(asked);
  }
  std::map<std::pair<int, int>, std::string> newer;
  for (const LoadedFont& font : asked_->fonts) {
    auto known = asked_->presets.find(font.id);
    if (known == asked_->presets.end()) {
      std::vector<InstPreset> presets;
      bool gone = false;
      if (const int32_t code = instPresets(font.id, presets, gone)) return code;
      known = asked_->presets.emplace(font.id, gone ? std::nullopt : std::optional(presets)).first;
    }
    const bool gone = !known->second;
    const std::vector<InstPreset> none;
    const std::vector<InstPreset>& listed = gone ? none : *known->second;
    if (font.id != record->fontId) {
      const std::string holder = fontHolder(font);
      for (const InstPreset& preset : listed)
        newer.emplace(std::pair{preset.bank, preset.program}, holder);
      continue;
    }
    if (gone) break;
    list = {};
    list.samplesOnDemand = record->onDemand;
    std::vector<bankvox::BankPreset>& out = list.presets;
    for (const InstPreset& preset : listed) {
      bankvox::BankPreset entry;
      entry.bank = preset.bank;
      entry.program = preset.program;
      entry.drumKit = preset.bank - bank >= 128;
      entry.name = preset.name;
      const auto hider = newer.find({preset.bank, preset.program});
      if (hider != newer.end()) entry.hiddenBy = hider->second;
      // The server searches a font's presets in the order it lists them.
      else if (!out.empty() && out.back().bank == entry.bank && out.back().program == entry.program)
        entry.hiddenBy = kHiddenInItsFont;
      out.push_back(std::move(entry));
    }
    return 0;
  }
  return reportFailure(kDeviceInvalid, "font " + std::to_string(record->fontId) + " of bank " +
                                           std::to_string(bank) + " is not on the server");
}

int32_t FluidDevice::unload(int64_t id) {
  std::vector<std::string> reply;
  if (const int32_t code = shell_->command("unload " + std::to_string(id), reply))
    return reportFailure(code, shell_->failure());
  // A font the server no longer has is as good as unloaded.
  if (reply.empty() || (reply.size() == 1 && reply[0] == "failed to unload the SoundFont"))
    return 0;
  return reportFailure(kUndefinedError, "cannot unload font " + std::to_string(id));
}

// The setting is the server's and is read at each load: on for ours
// alone, and back to FluidSynth's default for the loads of everyone else.
int32_t FluidDevice::sendLoad(const PendingLoad& load, const std::string& activity, int64_t& id,
                              std::string& refusal) {
  if (!load.onDemand) return sendLoadLine(load, activity, id, refusal);
  // Every version warns that the setting is not a realtime one; the next
  // load reads it all the same.
  const std::string kNotRealtime = "Warning: 'synth.dynamic-sample-loading' is not a realtime "
                                   "setting, changes won't take effect.";
  std::vector<std::string> reply;
  if (const int32_t code = shell_->command("set synth.dynamic-sample-loading 1", reply))
    return reportFailure(code, shell_->failure());
  if (!reply.empty() && !(reply.size() == 1 && reply[0] == kNotRealtime)) {
    refusal = "the server cannot load samples on demand: it answered '" + reply.front() + "'";
    return kSupportInvalid;
  }
  const int32_t code = sendLoadLine(load, activity, id, refusal);
  if (shell_->usable()) shell_->command("set synth.dynamic-sample-loading 0", reply);
  return code;
}

int32_t FluidDevice::sendLoadLine(const PendingLoad& load, const std::string& activity, int64_t& id,
                                  std::string& refusal) {
  if (load.command.empty()) {
    refusal = "a path the server's shell cannot take on one line";
    return kPathnameInvalid;
  }
  WaitNotice notice(activity);
  std::string line;
  const int32_t code = shell_->commandOneLine(load.command, line, &notice, serverAtWork());
  // A working server awaited past the deadline gave the rest of the run
  // its few seconds more.
  deadline_ = std::max(deadline(), shell_->deadline());
  if (code == kDeviceBusy && !server_.local)
    return reportFailure(code, shell_->failure() +
                                   "; the server may still be loading it, and the next run "
                                   "will know (a longer timeout in the devices file waits)");
  if (code != 0) return reportFailure(code, shell_->failure());
  switch (parseLoad({line}, load.bank, id)) {
    case LoadReply::Failed:
      refusal = "the server could not load it";
      return kFormatInvalid;
    case LoadReply::Garbled:
      // The shell's own complaint about the line, such as a parse error.
      if (line == "Error parsing command" || line.rfind("load: ", 0) == 0) {
        refusal = "the server could not load it: it answered '" + line + "'";
        return kFormatInvalid;
      }
      return reportFailure(kUndefinedError, "an answer to load that is not FluidSynth's");
    case LoadReply::Loaded:
      break;
  }
  return 0;
}

int32_t FluidDevice::checkLoad(PendingLoad& load) {
  const std::string& path = load.path;
  if (load.command.empty()) {
    reportRefusal(path + ": a path the server's shell cannot take on one line");
    return kPathnameInvalid;
  }
  std::string why;
  const FileCheck file = checkReadableFile(path);
  // A server on this machine sees the files we see: a file missing or
  // unreadable here gets the virtual device's verdict, not the server's
  // "could not load". A file this machine cannot read may still be one the
  // server can.
  const bool local = isLoopbackHost(settings_.host);
  if (file == FileCheck::NotRegular || file == FileCheck::Folder ||
      (local && (file == FileCheck::Missing || file == FileCheck::NoAccess))) {
    const int32_t code = refuseUnreadable(file, path, why);
    reportRefusal(why);
    return code;
  }
  load.readable = file == FileCheck::Readable;
  if (!load.readable) return 0;
  if (const int32_t code = load.inspect(why)) {
    reportRefusal(why);
    return code;
  }
  if (const int32_t code = state_.checkLoad(load.bank, load.banks)) {
    reportRefusal(path + ": " + state_.loadConflict(load.bank, load.banks) +
                  state_.fitNote(load.info.presetBanks));
    return code;
  }
  noteBanksPastLast(path, load.bank, load.info.presetBanks);
  return 0;
}

int32_t FluidDevice::load(uint16_t bank, const std::string& path) {
  asked_.reset();
  if (bank > kLastBank) return kBankIndexInvalid;
  if (!open_) return kDeviceNotFound;
  PendingLoad load = PendingLoad::of(bank, path, settings_.samplesOnDemand);
  if (const int32_t code = checkLoad(load)) return code;
  // Recorded as pending before it is sent: a run cut off before the reply
  // leaves the next run to settle it, never a font nobody recorded.
  const FontRecord pending = load.pendingRecord(wallClockMs(deadline()));
  if (const int32_t code = changeStore([&](BankState& state) {
        state.addPending(pending);
        return 0;
      }))
    return code;
  int64_t id = 0;
  std::string refusal;
  const int32_t sent = sendLoad(
      load,
      "loading " + baseName(path) + " into bank " + std::to_string(bank) + " of " + settings_.name,
      id, refusal);
  if (sent == kFormatInvalid || sent == kPathnameInvalid || sent == kSupportInvalid) {
    changeStore([&](BankState& state) {
      state.removePendingIf([&](const FontRecord& p) { return load.isPending(p); });
      return 0;
    });
    reportRefusal(path + ": " + refusal + load.refusalNotes());
    return sent;
  }
  if (sent != 0) return sent;  // the reply was lost: the pending record stays
  // The banks follow from the file where it can be read here; otherwise the
  // server's preset list tells them.
  std::vector<int> inst;
  bool gone = false;
  if (load.readable)
    inst = load.serverBanks();
  else if (const int32_t code = instBanks(id, inst, gone))
    return code;  // the pending record lets the next run settle it
  return recordLoad(load, id, inst, gone);
}

int32_t FluidDevice::recordLoad(const PendingLoad& load, int64_t id, const std::vector<int>& inst,
                                bool gone) {
  const FontRecord record = load.loadedRecord(id, inst);
  std::optional<FontRecord> replaced;
  std::string conflict;
  const int32_t code = changeStore([&](BankState& state) -> int32_t {
    state.removePendingIf([&](const FontRecord& p) { return load.isPending(p); });
    if (gone) return 0;
    if (state.checkLoad(load.bank, record.banks) != 0) {
      conflict = load.path + ": " + state.loadConflict(load.bank, record.banks) +
                 (load.readable ? state.fitNote(load.info.presetBanks) : "");
      return kAccessNotPermitted;
    }
    replaced.reset();
    // The old font is owed to the server's unload in the same write, so
    // that a run killed before the unload leaves it to the next open.
    const FontRecord* old =
        state.owner(load.bank) == load.bank ? state.occupant(load.bank) : nullptr;
    if (old && old->fontId >= 0 && old->fontId != id) {
      replaced = *old;
      state.addUnload(*replaced);
    }
    state.place(record);
    return 0;
  });
  if (code != 0) {
    // The server must not keep a font nobody recorded.
    unload(id);
    if (!conflict.empty()) reportRefusal(conflict);
    return code;
  }
  if (gone)
    return reportFailure(kAccessNotPermitted, load.path + ": another client unloaded it at once");
  // The old font goes only once the new one is in.
  if (replaced) unloadOwed(*replaced);
  return 0;
}

int32_t FluidDevice::unloadOwed(const FontRecord& font) {
  // A failed unload stays owed: the next open tries again.
  if (const int32_t code = unload(font.fontId)) return code;
  changeStore([&](BankState& state) {
    state.removeUnloadIf([&](const FontRecord& u) { return u == font; });
    return 0;
  });
  return 0;
}

int32_t FluidDevice::clear(uint16_t bank) {
  asked_.reset();
  if (bank > kLastBank) return 0;
  if (!open_) return kDeviceNotFound;
  // A bank that is no font's own bank (any more) is not this call's to clear.
  if (state_.owner(bank) != bank) return 0;
  const FontRecord font = *state_.occupant(bank);
  // The record goes first, and the font is owed to an unload in the same
  // write: a run that cannot record the change has not unloaded anything,
  // and one killed before the unload leaves it to the next open.
  bool owed = false;
  const int32_t code = changeStore([&](BankState& state) -> int32_t {
    owed = false;
    if (state.owner(bank) != bank || !(*state.occupant(bank) == font)) return 0;
    if (const int32_t refused = state.clear(bank)) return refused;
    if (font.fontId >= 0) {
      state.addUnload(font);
      owed = true;
    }
    return 0;
  });
  if (code != 0) return code;
  return owed ? unloadOwed(font) : 0;
}

}  // namespace sfman::fluid
