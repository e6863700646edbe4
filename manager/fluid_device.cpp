/*
 * Loads, clears and reports SoundFont banks through a FluidSynth server, beside a stored record of
 * which font sits in which bank. open() connects the shell and then, inside a store update,
 * reconcile() drops records the server no longer matches and adopt() takes in fonts that have
 * none. load() and clear() send their server commands inside such an update too, so the record is
 * edited in the same step. Names, owners and memory are answered from state_ without asking the
 * server. load() needs a successful open() first, since that is what leaves shell_ set.
 */
#include "manager/fluid_device.h"

#include <algorithm>
#include <set>

#include "manager/debug_log.h"
#include "manager/font_name.h"
#include "manager/fluid_protocol.h"
#include "manager/platform.h"
#include "sfman/device_caps.h"
#include "sfman/result_codes.h"

namespace sfman {

namespace {
using namespace bankvox::sf;  // the result codes

// The banks a font with these `inst` banks occupies when it sits in `bank`:
// its own, and those of its melodic presets (the file's banks 1..127 plus
// the offset the server already added).
std::vector<uint16_t> banksFromInst(uint16_t bank, const std::vector<int>& inst) {
  std::vector<uint16_t> banks = {bank};
  // A preset bank equal to `bank` is skipped because the list starts with it: bank 10 with inst
  // {10, 18} gives {10, 18}.
  for (const int b : inst)
    if (b > bank && b <= kLastBank) banks.push_back(static_cast<uint16_t>(b));
  return banks;
}

// What the device records of a font the server holds as `id`; name and
// sizes come from the file where it can be read here.
FontRecord serverFont(uint16_t bank, const std::string& path, const SoundFontInfo* info,
                      const std::vector<int>& inst, int64_t id) {
  FontRecord record;
  record.bank = bank;
  record.path = path;
  record.name = fontName(info && info->hasName, info ? info->name : "", path);
  // Without a readable file the size is unknown and recorded as 0.
  record.sampleBytes = info ? info->sampleBytes : 0;
  record.banks = banksFromInst(bank, inst);
  record.fontId = id;
  return record;
}

}  // namespace

// settings_ has to stay declared before store_: members are initialised in declaration order, and
// store_ reads the path from settings_, the parameter having been moved from.
FluidDevice::FluidDevice(FluidSettings settings)
    : settings_(std::move(settings)), store_(settings_.store) {}

int32_t FluidDevice::instBanks(int64_t id, std::vector<int>& banks) {
  std::vector<std::string> reply;
  if (const int32_t code = shell_->command("inst " + std::to_string(id), reply)) return code;
  const auto parsed = fluid::parseInst(reply);
  if (!parsed) {
    debugLog("fluidsynth: cannot read the presets of font " + std::to_string(id));
    return kUndefinedError;
  }
  banks = *parsed;
  return 0;
}

// Silence from the server means success; a reply other than the one known failure line becomes
// kUndefinedError.
int32_t FluidDevice::unload(int64_t id) {
  std::vector<std::string> reply;
  if (const int32_t code = shell_->command("unload " + std::to_string(id), reply)) return code;
  // A font the server no longer has is as good as unloaded.
  if (reply.empty() || (reply.size() == 1 && reply[0] == "failed to unload the SoundFont"))
    return 0;
  return kUndefinedError;
}

// Returns 0 for a font it leaves out as well, so one that cannot be placed does not make open()
// fail; only a failed or unreadable `inst` does.
int32_t FluidDevice::adopt(BankState& state, int64_t id, const std::string& path) {
  std::vector<int> inst;
  if (const int32_t code = instBanks(id, inst)) return code;
  SoundFontInfo info;
  std::string why;
  // A relative path would be looked up from this process's folder, not the server's, so only an
  // absolute one is inspected.
  const bool readable = isAbsolutePath(path) && inspectSoundFontFile(path, info, why) == 0;
  // The server adds its bank offset to every preset bank; comparing with
  // the file's own banks tells the offset.
  int offset = 0;
  if (readable && !inst.empty() && inst.size() == info.presetBanks.size()) {
    // File banks {0, 8} listed as {10, 18} differ by 10 each, so the offset is 10. Listed as {10,
    // 19} they disagree and the offset stays 0, as it does when the file cannot be read.
    const int candidate = inst[0] - info.presetBanks[0];
    bool consistent = true;
    for (size_t i = 0; i < inst.size(); ++i)
      consistent = consistent && inst[i] - info.presetBanks[i] == candidate;
    if (consistent) offset = candidate;
  }
  // Tested before the cast, which would turn a negative offset into a large bank number.
  if (offset < 0 || offset > kLastBank) return 0;
  const uint16_t bank = static_cast<uint16_t>(offset);
  FontRecord record = serverFont(bank, path, readable ? &info : nullptr, inst, id);
  // loadInto() replaces a font already based in the bank; here the recorded one must stay, so that
  // case is ruled out separately from checkLoad().
  if (state.owner(bank) == bank || state.checkLoad(bank, record.banks) != 0) {
    debugLog("fluidsynth: font " + std::to_string(id) + " overlaps known banks; not adopted");
    return 0;
  }
  state.place(std::move(record));
  return 0;
}

int32_t FluidDevice::reconcile(BankState& state) {
  std::vector<std::string> reply;
  if (const int32_t code = shell_->command("fonts", reply)) return code;
  const auto fonts = fluid::parseFonts(reply);
  if (!fonts) {
    debugLog("fluidsynth: " + settings_.host + ":" + std::to_string(settings_.port) +
             " does not answer like a FluidSynth shell");
    return kDeviceNotFound;
  }
  // A record whose id is gone, or now names another file, is from an
  // earlier server process.
  std::set<int64_t> known;
  // Both id and path must match: if a restarted server gives id 3 to b.sf2, an old record of id 3
  // for a.sf2 goes.
  state.removeIf([&](const FontRecord& record) {
    const auto live = std::find_if(fonts->begin(), fonts->end(), [&](const auto& f) {
      return f.id == record.fontId && f.path == record.path;
    });
    return live == fonts->end();
  });
  // Collected after the removal, so that a reused id counts as unknown and its font is adopted
  // afresh.
  for (const FontRecord& record : state.fonts()) known.insert(record.fontId);
  // Oldest first, so that an earlier font keeps its banks.
  for (auto font = fonts->rbegin(); font != fonts->rend(); ++font)
    if (!known.count(font->id))
      if (const int32_t code = adopt(state, font->id, font->path)) return code;
  return 0;
}

int32_t FluidDevice::open() {
  int32_t code = 0;
  shell_ = FluidShell::connect(settings_.host, settings_.port, settings_.connectTimeout,
                               settings_.timeout, code);
  if (!shell_) {
    debugLog("fluidsynth: nothing answers at " + settings_.host + ":" +
             std::to_string(settings_.port));
    return code;
  }
  std::string why;
  code = store_.update([&](BankState& state) { return reconcile(state); }, state_, why,
                       kAccessNotPermitted);
  if (code != 0) {
    if (!why.empty()) debugLog(why);
    // Dropping the shell keeps the rule that load(), clear() and queryFree() rely on: shell_ is
    // set only while the device is open.
    shell_.reset();
  }
  return code;
}

int32_t FluidDevice::close() {
  // Every command has read its reply in full, so nothing is owed.
  shell_.reset();
  return 0;
}

// An open device answers 0 at once. Otherwise a temporary connection sends an empty command: no
// connection gives connect()'s code, a failed command kDeviceNotFound.
int32_t FluidDevice::queryFree() {
  if (shell_) return 0;
  int32_t code = 0;
  auto probe = FluidShell::connect(settings_.host, settings_.port, settings_.connectTimeout,
                                   settings_.timeout, code);
  std::vector<std::string> reply;
  return probe ? probe->command("", reply) == 0 ? 0 : kDeviceNotFound : code;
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
  // The comparison keeps the unsigned subtraction from wrapping: 100001 bytes used of 100000
  // leaves 0.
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

int32_t FluidDevice::loadInto(BankState& state, uint16_t bank, const std::string& path) {
  const std::optional<std::string> command = fluid::loadCommand(path, bank);
  if (!command) return kPathnameInvalid;
  SoundFontInfo info;
  std::string why;
  const FileCheck file = checkReadableFile(path);
  // Other files that cannot be read here, missing ones included, still go to the server, which may
  // see a different file system.
  if (file == FileCheck::NotRegular || file == FileCheck::Folder) return kPathnameInvalid;
  const bool readable = file == FileCheck::Readable;
  if (readable) {
    if (const int32_t code = inspectSoundFontFile(path, info, why)) {
      debugLog("load refused: " + why);
      return code;
    }
    // Checked before the server is asked, so a conflict seen here loads nothing.
    if (const int32_t code = state.checkLoad(bank, occupiedBanks(bank, info.presetBanks)))
      return code;
    noteBanksPastLast(path, bank, info.presetBanks);
  }
  std::vector<std::string> reply;
  if (const int32_t code = shell_->command(*command, reply)) return code;
  int64_t id = 0;
  switch (fluid::parseLoad(reply, id)) {
    case fluid::LoadReply::Failed:
      debugLog("load refused: the server could not load " + path);
      return kFormatInvalid;
    case fluid::LoadReply::Garbled:
      return kUndefinedError;
    case fluid::LoadReply::Loaded:
      break;
  }
  // The banks follow from the file where it can be read here; otherwise the
  // server's preset list tells them.
  std::vector<int> inst;
  if (readable) {
    // Adding the bank gives the form `inst` replies have: file banks {0, 8} loaded at 10 become
    // {10, 18}.
    for (const uint16_t b : info.presetBanks) inst.push_back(b + bank);
  } else if (const int32_t code = instBanks(id, inst)) {
    return code;
  }
  FontRecord record = serverFont(bank, path, readable ? &info : nullptr, inst, id);
  // For a file not readable here this is the first conflict check, possible only now that the
  // server has listed the banks; on refusal the new font is unloaded again.
  if (state.checkLoad(bank, record.banks) != 0) {
    unload(id);
    return kAccessNotPermitted;
  }
  // The old font goes only once the new one is in.
  if (state.owner(bank) == bank) unload(state.occupant(bank)->fontId);
  // Placed last, because the line above still needs the old record's id.
  state.place(std::move(record));
  return 0;
}

int32_t FluidDevice::load(uint16_t bank, const std::string& path) {
  if (bank > kLastBank) return kBankIndexInvalid;
  if (!shell_) return kDeviceNotFound;
  std::string why;
  const int32_t code = store_.update(
      [&](BankState& state) { return loadInto(state, bank, path); }, state_, why,
      kAccessNotPermitted);
  if (!why.empty()) debugLog(why);
  return code;
}

int32_t FluidDevice::clear(uint16_t bank) {
  // Nothing can sit past the last bank, so there is nothing to clear, even on a closed device;
  // load() refuses such a bank instead.
  if (bank > kLastBank) return 0;
  if (!shell_) return kDeviceNotFound;
  std::string why;
  const int32_t code = store_.update(
      [&](BankState& state) -> int32_t {
        const uint16_t owner = state.owner(bank);
        if (owner == kNotInUse) return 0;
        // A font is cleared only through the bank it sits in: with one in bank 10 that also
        // occupies 18, clear(18) is refused and clear(10) unloads it.
        if (owner != bank) return kAccessNotPermitted;
        // The server goes first: if it fails to unload, the record still names the font it holds.
        if (const int32_t failed = unload(state.occupant(bank)->fontId)) return failed;
        return state.clear(bank);
      },
      state_, why, kAccessNotPermitted);
  if (!why.empty()) debugLog(why);
  return code;
}

}  // namespace sfman
