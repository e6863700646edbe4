#include "base/path_text.h"
#include "manager/fluidsynth/fluid_device.h"

#include <algorithm>
#include <map>
#include <cctype>
#include <thread>
#include <utility>

#include "manager/fluidsynth/fluid_records.h"
#include "manager/platform/debug_log.h"
#include "manager/platform/name_lock.h"
#include "manager/platform/files.h"
#include "manager/platform/file_lock.h"
#include "manager/platform/local_listeners.h"
#include "sfman/device_caps.h"
#include "sfman/result_codes.h"

namespace sfman {

namespace {
using namespace bankvox::sf;  // the result codes
using Clock = std::chrono::steady_clock;

// The server's name lock and its lock file, held and let go together (the
// file first: members go in reverse order).
class HeldLocks : public FileLock {
 public:
  HeldLocks(std::unique_ptr<FileLock> named, std::unique_ptr<FileLock> file)
      : named_(std::move(named)), file_(std::move(file)) {}

 private:
  std::unique_ptr<FileLock> named_;
  std::unique_ptr<FileLock> file_;
};
}  // namespace

namespace {

// The identity of every server on this machine, however it is reached.
constexpr const char* kThisMachine = "127.0.0.1";

std::string lowerCase(const std::string& text) {
  std::string lower;
  for (const char c : text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower;
}

// An address as the resolver writes it back (numeric, lower case) that
// reaches this machine whatever interface the server listens on: the
// loopback net, the unspecified address, and either as IPv4-mapped IPv6.
bool isThisMachinesAddress(const std::string& address) {
  const std::string mapped = "::ffff:";
  const std::string v4 = address.rfind(mapped, 0) == 0 ? address.substr(mapped.size()) : address;
  return v4.rfind("127.", 0) == 0 || v4 == "0.0.0.0" || address == "::1" || address == "::";
}

// The host setting in lower case, an IPv6 address out of its brackets.
std::string hostText(const std::string& host) {
  std::string lower = lowerCase(host);
  if (lower.size() > 2 && lower.front() == '[' && lower.back() == ']')
    lower = lower.substr(1, lower.size() - 2);
  return lower;
}

}  // namespace

bool isLoopbackHost(const std::string& host) {
  const std::string lower = hostText(host);
  if (lower == "localhost" || isThisMachinesAddress(lower)) return true;
  // Other spellings of those addresses, 0:0:0:0:0:ffff:7f00:1 say, in the
  // resolver's own words; a literal address resolves without a look-up.
  if (lower.find_first_not_of("0123456789abcdef.:") != std::string::npos) return false;
  const std::vector<std::string> addresses = resolveAddresses(lower);
  return !addresses.empty() && std::all_of(addresses.begin(), addresses.end(), [](const auto& a) {
    return isThisMachinesAddress(lowerCase(a));
  });
}

std::string fileKey(const std::string& text) {
  std::string key;
  for (const char c : text)
    key += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_';
  return key;
}

std::string serverIdentity(const std::string& host) {
  const std::string lower = hostText(host);
  if (lower == "localhost" || isThisMachinesAddress(lower)) return kThisMachine;
  // Resolved once: any spelling the resolver reads back as this machine's
  // addresses, a name of this machine, or an address of one of its
  // interfaces reaches the server that listens on every interface.
  const std::vector<std::string> addresses = resolveAddresses(lower);
  for (const std::string& address : addresses)
    if (isThisMachinesAddress(lowerCase(address))) return kThisMachine;
  const std::vector<std::string> own = thisMachinesAddresses();
  for (const std::string& address : addresses)
    if (std::find(own.begin(), own.end(), address) != own.end()) return kThisMachine;
  // The least of them, not the first: a resolver may rotate its answers.
  if (!addresses.empty()) return *std::min_element(addresses.begin(), addresses.end());
  return lowerCase(host);
}

FluidDevice::FluidDevice(FluidSettings settings)
    : settings_(std::move(settings)), store_(settings_.store) {}

void FluidDevice::identify() {
  if (identified_) return;
  identified_ = true;
  // Two spellings of one server share its lock and its store.
  const std::string identity = serverIdentity(settings_.host);
  if (!settings_.portNamed && identity == kThisMachine) {
    // The user's own server, wherever it chose to listen (FluidSynth 2.5.4
    // and later move to 9801 and on when 9800 is taken); 9800 by choice
    // when it listens on several.
    const std::vector<uint16_t> ports = ownProgramPorts("fluidsynth");
    if (!ports.empty())
      settings_.port =
          std::find(ports.begin(), ports.end(), 9800) != ports.end() ? 9800 : ports.front();
    debugLog(settings_.name + ": " +
             (ports.empty()
                  ? std::string("no FluidSynth server of this user's listens; port 9800")
                  : "this user's FluidSynth listens on port " + std::to_string(settings_.port)));
  }
  server_ = identity + ":" + std::to_string(settings_.port);
  const std::string key = fileKey(identity) + "-" + std::to_string(settings_.port);
  settings_.serverLockName = "server-" + key + ".lock";
  if (!settings_.defaultStore) return;
  const std::string canonical =
      std::string(bankvox::folderOf(settings_.store, bankvox::PathRule::Windows)) + "fluidsynth-" +
      key + ".json";
  if (canonical == settings_.store) return;
  spelledStore_ = settings_.store;
  settings_.store = canonical;
  store_ = BankStore(canonical);
}

Device::ServerAndStore FluidDevice::serverAndStore() {
  identify();
  return {server_, settings_.store};
}

void FluidDevice::adoptSpelledStore() {
  if (spelledStore_.empty()) return;
  // Looked at once a run, not at every open.
  BankStore spelled(std::exchange(spelledStore_, std::string()));
  BankState old;
  std::string why;
  if (!spelled.openFolder(false, why) || !spelled.read(old, why) || old == BankState{}) return;
  const int32_t code = store_.update(
      [&](BankState& state) {
        if (state == BankState{}) state = old;
        return 0;
      },
      state_, why, kAccessNotPermitted, deadline());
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

std::unique_ptr<FileLock> FluidDevice::lockServer(FluidShell::Deadline until, int32_t& code,
                                                  std::string& why) {
  std::unique_ptr<StoreFolder> folder;
  std::string reason;
  if (settings_.serverLockFolder.empty() ||
      openStoreFolder(settings_.serverLockFolder, true, folder, reason) != FolderOpen::Opened) {
    code = kDeviceInvalid;
    why = settings_.serverLockFolder.empty()
              ? "no folder for the server's lock (there is no home folder)"
              : "the server's lock: " + reason;
    return nullptr;
  }
  // Tried in short slices, so that a long wait shows a sign of life. The
  // name comes first: it holds when the lock file is deleted or replaced;
  // the file keeps out older versions, which lock only it.
  WaitNotice notice("waiting for another bankvox run to finish with " + settings_.name);
  const std::string name = settings_.serverLockName.substr(0, settings_.serverLockName.rfind('.'));
  std::unique_ptr<FileLock> named, lock;
  LockWait wait = LockWait::TimedOut;
  bool waiting = false;
  for (;;) {
    const auto slice = std::min(until, Clock::now() + std::chrono::milliseconds(200));
    std::string note;
    if (!named && tryLockName(name, named, note) == NameLockTry::Held) {
      reason = "held by another process past the deadline";
      std::this_thread::sleep_until(std::min(slice, Clock::now() + std::chrono::milliseconds(10)));
    } else {
      if (!note.empty()) debugLog(label() + ": " + note);
      wait = folder->lock(settings_.serverLockName, true, true, slice, lock, reason);
    }
    if (wait != LockWait::TimedOut || Clock::now() >= until) break;
    if (!waiting) debugLog(label() + ": another bankvox run talks to the server; waiting");
    waiting = true;
    notice.tick();
  }
  if (!lock) {
    code = wait == LockWait::TimedOut ? kDeviceBusy : kDeviceInvalid;
    why = "another bankvox run talks to the server: " + reason;
    return nullptr;
  }
  return std::make_unique<HeldLocks>(std::move(named), std::move(lock));
}

std::function<bool()> FluidDevice::serverAtWork() {
  // Only a server of this machine shows its work: a remote one that the
  // deadline finds loading is left to the next run.
  if (server_.rfind(std::string(kThisMachine) + ":", 0) != 0) return {};
  if (serverProcess_ == 0) {
    serverProcess_ = listenerProcess(settings_.port);
    if (serverProcess_ == 0) serverProcess_ = -1;
  }
  if (serverProcess_ <= 0) return {};
  // At work while its processor time grows by a tenth of the time waited
  // at least: a loading server takes a whole core, an idle one a few
  // hundredths for its audio.
  struct Sample {
    std::optional<uint64_t> used;
    Clock::time_point at;
  };
  const int64_t process = serverProcess_;
  auto last = std::make_shared<Sample>(Sample{processorTime(process), Clock::now()});
  return [process, last] {
    const Sample now{processorTime(process), Clock::now()};
    const Sample before = std::exchange(*last, now);
    if (!now.used || !before.used || *now.used < *before.used) return false;
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.at - before.at).count();
    return static_cast<int64_t>(*now.used - *before.used) * 10 >= waited;
  };
}

int32_t FluidDevice::checkOwner(std::string& why) const {
  if (server_.rfind(std::string(kThisMachine) + ":", 0) != 0) return 0;
  for (const uint32_t owner : listenerOwners(settings_.port)) {
    if (owner == thisUser() || owner == 0 || owner == settings_.owner) continue;
    const std::string name = userName(owner);
    why = "the server listening on port " + std::to_string(settings_.port) + " belongs to " + name +
          ", another user; it is not used (owner = \"" + name + "\" in the devices file trusts it)";
    return kAccessNotPermitted;
  }
  return 0;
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
  int32_t code = checkOwner(why);
  if (code != 0) return code;
  shell_ = FluidShell::connect(settings_.host, settings_.port, settings_.connectTimeout, deadline(),
                               code, why, label());
  return code;
}

int32_t FluidDevice::open() {
  asked_.reset();
  int32_t code = 0;
  std::string why;
  // The lock comes first and is held until close: the server never sees
  // two bankvox clients at once.
  identify();
  serverLock_ = lockServer(deadline(), code, why);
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
  const auto lock = lockServer(Clock::now(), code, why);
  if (!lock) return code;
  // The connection that answers is kept for the open that follows.
  return connectShell(why);
}

int32_t FluidDevice::caps(DeviceCaps& record) {
  fillCaps(record, settings_.name,
           bankvox::caps::kSamplesInSystemRam | bankvox::caps::kSoftwareSynth);
  return 0;
}

int32_t FluidDevice::memory(int32_t& maximum, int32_t& available) {
  const uint64_t max = static_cast<uint64_t>(settings_.memory);
  const uint64_t used = state_.sampleBytes();
  maximum = clampMemory(max);
  available = clampMemory(used >= max ? 0 : max - used);
  return 0;
}

uint16_t FluidDevice::owner(uint16_t bank) { return state_.owner(bank); }

int32_t FluidDevice::bankName(uint16_t bank, std::string& name) {
  const FontRecord* record = bank <= kLastBank ? state_.occupant(bank) : nullptr;
  if (!record) return kBankIndexInvalid;
  name = record->name;
  return 0;
}

int32_t FluidDevice::bankFileName(uint16_t bank, std::string& path) {
  const FontRecord* record = bank <= kLastBank ? state_.occupant(bank) : nullptr;
  if (!record) return kBankIndexInvalid;
  path = record->path;
  return 0;
}

int32_t FluidDevice::instPresets(int64_t id, std::vector<fluid::InstPreset>& presets, bool& gone) {
  gone = false;
  std::vector<std::string> reply;
  if (const int32_t code = shell_->command("inst " + std::to_string(id), reply))
    return reportFailure(code, shell_->failure());
  if (reply.size() == 1 && reply[0] == "inst: invalid font number") {
    gone = true;
    return 0;
  }
  auto parsed = fluid::parseInstPresets(reply);
  if (!parsed)
    return reportFailure(kUndefinedError, "cannot read the presets of font " + std::to_string(id));
  presets = std::move(*parsed);
  return 0;
}

int32_t FluidDevice::instBanks(int64_t id, std::vector<int>& banks, bool& gone) {
  std::vector<fluid::InstPreset> presets;
  if (const int32_t code = instPresets(id, presets, gone)) return code;
  banks = fluid::distinctBanks(presets);
  return 0;
}

std::string FluidDevice::fontHolder(const fluid::LoadedFont& font) const {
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
  for (const fluid::LoadedFont& font : asked_->fonts) {
    auto known = asked_->presets.find(font.id);
    if (known == asked_->presets.end()) {
      std::vector<fluid::InstPreset> presets;
      bool gone = false;
      if (const int32_t code = instPresets(font.id, presets, gone)) return code;
      known = asked_->presets.emplace(font.id, gone ? std::nullopt : std::optional(presets)).first;
    }
    const bool gone = !known->second;
    const std::vector<fluid::InstPreset> none;
    const std::vector<fluid::InstPreset>& listed = gone ? none : *known->second;
    if (font.id != record->fontId) {
      const std::string holder = fontHolder(font);
      for (const fluid::InstPreset& preset : listed)
        newer.emplace(std::pair{preset.bank, preset.program}, holder);
      continue;
    }
    if (gone) break;
    list = {};
    list.samplesOnDemand = record->onDemand;
    std::vector<bankvox::BankPreset>& out = list.presets;
    for (const fluid::InstPreset& preset : listed) {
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
int32_t FluidDevice::sendLoad(uint16_t bank, const std::string& path, bool onDemand,
                              const std::string& activity, int64_t& id, std::string& refusal) {
  if (!onDemand) return sendLoadLine(bank, path, activity, id, refusal);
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
  const int32_t code = sendLoadLine(bank, path, activity, id, refusal);
  if (shell_->usable()) shell_->command("set synth.dynamic-sample-loading 0", reply);
  return code;
}

int32_t FluidDevice::sendLoadLine(uint16_t bank, const std::string& path,
                                  const std::string& activity, int64_t& id, std::string& refusal) {
  const std::optional<std::string> command = fluid::loadCommand(path, bank);
  if (!command) {
    refusal = "a path the server's shell cannot take on one line";
    return kPathnameInvalid;
  }
  WaitNotice notice(activity);
  std::string line;
  const int32_t code = shell_->commandOneLine(*command, line, &notice, serverAtWork());
  // A working server awaited past the deadline gave the rest of the run
  // its few seconds more.
  deadline_ = std::max(deadline(), shell_->deadline());
  if (code == kDeviceBusy && server_.rfind(std::string(kThisMachine) + ":", 0) != 0)
    return reportFailure(code, shell_->failure() +
                                   "; the server may still be loading it, and the next run "
                                   "will know (a longer timeout in the devices file waits)");
  if (code != 0) return reportFailure(code, shell_->failure());
  switch (fluid::parseLoad({line}, bank, id)) {
    case fluid::LoadReply::Failed:
      refusal = "the server could not load it";
      return kFormatInvalid;
    case fluid::LoadReply::Garbled:
      // The shell's own complaint about the line, such as a parse error.
      if (line == "Error parsing command" || line.rfind("load: ", 0) == 0) {
        refusal = "the server could not load it: it answered '" + line + "'";
        return kFormatInvalid;
      }
      return reportFailure(kUndefinedError, "an answer to load that is not FluidSynth's");
    case fluid::LoadReply::Loaded:
      break;
  }
  return 0;
}

int32_t FluidDevice::checkLoad(uint16_t bank, const std::string& path, LoadCheck& check) {
  if (!fluid::loadCommand(path, bank)) {
    reportRefusal(path + ": a path the server's shell cannot take on one line");
    return kPathnameInvalid;
  }
  SoundFontInfo& info = check.info;
  std::string why;
  check.banks = {bank};
  const FileCheck file = checkReadableFile(path);
  // A server on this machine sees the files we see: a file missing or
  // unreadable here gets the virtual device's verdict, not the server's
  // "could not load".
  const bool local = isLoopbackHost(settings_.host);
  if (file == FileCheck::NotRegular || file == FileCheck::Folder ||
      (local && (file == FileCheck::Missing || file == FileCheck::NoAccess))) {
    const int32_t code = inspectSoundFontFile(path, info, why);
    reportRefusal(why);
    return code;
  }
  // A file this machine cannot read may still be one the server can.
  check.readable = file == FileCheck::Readable;
  if (!check.readable) return 0;
  if (const int32_t code = fluid::inspectForServer(path, info, why, check.notes)) {
    reportRefusal(why);
    return code;
  }
  check.banks = occupiedBanks(bank, info.presetBanks);
  if (const int32_t code = state_.checkLoad(bank, check.banks)) {
    reportRefusal(path + ": " + state_.loadConflict(bank, check.banks) +
                  state_.fitNote(info.presetBanks));
    return code;
  }
  noteBanksPastLast(path, bank, info.presetBanks);
  return 0;
}

int32_t FluidDevice::load(uint16_t bank, const std::string& path) {
  asked_.reset();
  if (bank > kLastBank) return kBankIndexInvalid;
  if (!open_) return kDeviceNotFound;
  LoadCheck check;
  if (const int32_t code = checkLoad(bank, path, check)) return code;
  const bool readable = check.readable;
  std::string why;
  // Recorded as pending before it is sent: a run cut off before the reply
  // leaves the next run to settle it, never a font nobody recorded.
  FontRecord pending;
  pending.bank = bank;
  pending.path = path;
  pending.name = baseName(path);
  pending.banks = check.banks;
  pending.pendingUntil = fluid::wallClockMs(deadline());
  pending.onDemand = settings_.samplesOnDemand;
  auto samePending = [&](const FontRecord& p) { return p.bank == bank && p.path == path; };
  if (const int32_t code = store_.update(
          [&](BankState& state) {
            state.addPending(pending);
            return 0;
          },
          state_, why, kAccessNotPermitted, deadline())) {
    reportRefusal(why);
    return code;
  }
  int64_t id = 0;
  std::string refusal;
  const int32_t sent = sendLoad(
      bank, path, settings_.samplesOnDemand,
      "loading " + baseName(path) + " into bank " + std::to_string(bank) + " of " + settings_.name,
      id, refusal);
  if (sent == kFormatInvalid || sent == kPathnameInvalid) {
    store_.update(
        [&](BankState& state) {
          state.removePendingIf(samePending);
          return 0;
        },
        state_, why, kAccessNotPermitted, deadline());
    const std::string noted = fluid::joinNotes(check.notes);
    reportRefusal(path + ": " + refusal + (noted.empty() ? "" : "; the file has: " + noted));
    return sent;
  }
  if (sent != 0) return sent;  // the reply was lost: the pending record stays
  // The banks follow from the file where it can be read here; otherwise the
  // server's preset list tells them.
  std::vector<int> inst;
  bool gone = false;
  if (readable) {
    for (const uint16_t b : check.info.presetBanks) inst.push_back(b + bank);
  } else if (const int32_t code = instBanks(id, inst, gone)) {
    return code;  // the pending record lets the next run settle it
  }
  return recordLoad(bank, path, check, id, inst, gone);
}

int32_t FluidDevice::recordLoad(uint16_t bank, const std::string& path, const LoadCheck& check,
                                int64_t id, const std::vector<int>& inst, bool gone) {
  const bool readable = check.readable;
  const SoundFontInfo& info = check.info;
  auto samePending = [&](const FontRecord& p) { return p.bank == bank && p.path == path; };
  std::string why;
  FontRecord record = fluid::serverFont(bank, path, readable ? &info : nullptr, inst, id);
  record.onDemand = settings_.samplesOnDemand;
  std::optional<FontRecord> replaced;
  std::string conflict;
  const int32_t code = store_.update(
      [&](BankState& state) -> int32_t {
        state.removePendingIf(samePending);
        if (gone) return 0;
        if (state.checkLoad(bank, record.banks) != 0) {
          conflict = path + ": " + state.loadConflict(bank, record.banks) +
                     (readable ? state.fitNote(info.presetBanks) : "");
          return kAccessNotPermitted;
        }
        replaced.reset();
        // The old font is owed to the server's unload in the same write, so
        // that a run killed before the unload leaves it to the next open.
        if (state.owner(bank) == bank && state.occupant(bank)->fontId >= 0 &&
            state.occupant(bank)->fontId != id) {
          replaced = *state.occupant(bank);
          state.addUnload(*replaced);
        }
        state.place(record);
        return 0;
      },
      state_, why, kAccessNotPermitted, deadline());
  if (code != 0) {
    // The server must not keep a font nobody recorded.
    unload(id);
    reportRefusal(conflict.empty() ? why : conflict);
    return code;
  }
  if (gone)
    return reportFailure(kAccessNotPermitted, path + ": another client unloaded it at once");
  // The old font goes only once the new one is in.
  if (replaced) unloadOwed(*replaced);
  return 0;
}

int32_t FluidDevice::unloadOwed(const FontRecord& font) {
  // A failed unload stays owed: the next open tries again.
  if (const int32_t code = unload(font.fontId)) return code;
  std::string why;
  store_.update(
      [&](BankState& state) {
        state.removeUnloadIf([&](const FontRecord& u) { return u == font; });
        return 0;
      },
      state_, why, kAccessNotPermitted, deadline());
  return 0;
}

int32_t FluidDevice::clear(uint16_t bank) {
  asked_.reset();
  if (bank > kLastBank) return 0;
  if (!open_) return kDeviceNotFound;
  // A bank that is no font's own bank (any more) is not this call's to clear.
  if (state_.owner(bank) != bank) return 0;
  const FontRecord font = *state_.occupant(bank);
  std::string why;
  // The record goes first, and the font is owed to an unload in the same
  // write: a run that cannot record the change has not unloaded anything,
  // and one killed before the unload leaves it to the next open.
  bool owed = false;
  const int32_t code = store_.update(
      [&](BankState& state) -> int32_t {
        owed = false;
        if (state.owner(bank) != bank || !(*state.occupant(bank) == font)) return 0;
        if (const int32_t refused = state.clear(bank)) return refused;
        if (font.fontId >= 0) {
          state.addUnload(font);
          owed = true;
        }
        return 0;
      },
      state_, why, kAccessNotPermitted, deadline());
  if (code != 0) {
    if (!why.empty()) reportRefusal(why);
    return code;
  }
  return owed ? unloadOwed(font) : 0;
}

}  // namespace sfman
