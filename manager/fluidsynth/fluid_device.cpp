#include "manager/fluidsynth/fluid_device.h"

#include <algorithm>
#include <map>
#include <set>

#include "manager/platform/debug_log.h"
#include "manager/soundfont/font_name.h"
#include "manager/fluidsynth/fluid_protocol.h"
#include "manager/platform/platform.h"
#include "sfman/device_caps.h"
#include "sfman/result_codes.h"

namespace sfman {

namespace {
using namespace bankvox::sf;  // the result codes

// More fonts than banks can never all be adopted; past this many an open
// stops asking the server about fonts it does not know.
constexpr size_t kMaxAdoptionsPerOpen = 128;

// The banks a font with these `inst` banks occupies when it sits in `bank`:
// its own, and those of its melodic presets (the file's banks 1..127 plus
// the offset the server already added).
std::vector<uint16_t> banksFromInst(uint16_t bank, const std::vector<int>& inst) {
  std::vector<uint16_t> banks = {bank};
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
  record.sampleBytes = info ? info->sampleBytes : 0;
  record.banks = banksFromInst(bank, inst);
  record.fontId = id;
  return record;
}

// "1, 9-10, 17": banks as a person reads them.
std::string bankList(const std::vector<uint16_t>& banks) {
  std::vector<uint16_t> sorted = banks;
  std::sort(sorted.begin(), sorted.end());
  std::string text;
  for (size_t i = 0; i < sorted.size();) {
    size_t j = i;
    while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += std::to_string(sorted[i]);
    if (j > i) {
      text += '-';  // appended apart: GCC 12 warns falsely (-Wrestrict) on "-" + text
      text += std::to_string(sorted[j]);
    }
    i = j + 1;
  }
  return text;
}

}  // namespace

FluidDevice::FluidDevice(FluidSettings settings)
    : settings_(std::move(settings)), store_(settings_.store) {}

FluidShell::Deadline FluidDevice::deadline() {
  if (!deadline_) deadline_ = std::chrono::steady_clock::now() + settings_.timeout;
  return *deadline_;
}

std::string FluidDevice::label() const {
  return settings_.name + " (" + settings_.host + ":" + std::to_string(settings_.port) + ")";
}

int32_t FluidDevice::reportFailure(int32_t code, const std::string& why) {
  reportRefusal(label() + ": " + why);
  return code;
}

int32_t FluidDevice::instBanks(int64_t id, std::vector<int>& banks) {
  std::vector<std::string> reply;
  if (const int32_t code = shell_->command("inst " + std::to_string(id), reply))
    return reportFailure(code, shell_->failure());
  const auto parsed = fluid::parseInst(reply);
  if (!parsed)
    return reportFailure(kUndefinedError,
                         "cannot read the presets of font " + std::to_string(id));
  banks = *parsed;
  return 0;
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

std::optional<FontRecord> FluidDevice::describeServerFont(int64_t id, const std::string& path,
                                                          int32_t& code) {
  std::vector<int> inst;
  if ((code = instBanks(id, inst))) return std::nullopt;
  SoundFontInfo info;
  std::string why;
  const bool readable = isAbsolutePath(path) && inspectSoundFontFile(path, info, why) == 0;
  // The server adds its bank offset to every preset bank; comparing with
  // the file's own banks tells the offset.
  int offset = 0;
  if (readable && !inst.empty() && inst.size() == info.presetBanks.size()) {
    const int candidate = inst[0] - info.presetBanks[0];
    bool consistent = true;
    for (size_t i = 0; i < inst.size(); ++i)
      consistent = consistent && inst[i] - info.presetBanks[i] == candidate;
    if (consistent) offset = candidate;
  }
  if (offset < 0 || offset > kLastBank) return std::nullopt;
  return serverFont(static_cast<uint16_t>(offset), path, readable ? &info : nullptr, inst, id);
}

// The server's fonts are asked for first, with no lock held; the store is
// locked only to merge what changed.
int32_t FluidDevice::reconcile() {
  std::vector<std::string> reply;
  if (const int32_t code = shell_->command("fonts", reply))
    return reportFailure(code, shell_->failure());
  const auto fonts = fluid::parseFonts(reply);
  if (!fonts) return reportFailure(kDeviceNotFound, "does not answer like a FluidSynth shell");
  std::map<int64_t, std::string> live;
  for (const auto& font : *fonts) live[font.id] = font.path;

  std::string why;
  BankState recorded;
  if (!store_.prepareFolder(why) || !store_.read(recorded, why)) {
    reportRefusal(why + "; the device will not open and the file is kept");
    return kDeviceInvalid;
  }
  // A record whose id is gone, or now names another file, is from an
  // earlier server process.
  auto stale = [&](const FontRecord& record) {
    const auto found = live.find(record.fontId);
    return found == live.end() || found->second != record.path;
  };
  std::set<int64_t> known;
  for (const FontRecord& record : recorded.fonts())
    if (!stale(record)) known.insert(record.fontId);
  // Oldest first, so that an earlier font keeps its banks.
  std::vector<FontRecord> found;
  size_t skipped = 0;
  for (auto font = fonts->rbegin(); font != fonts->rend(); ++font) {
    if (known.count(font->id)) continue;
    if (found.size() >= kMaxAdoptionsPerOpen) {
      ++skipped;
      continue;
    }
    int32_t code = 0;
    std::optional<FontRecord> record = describeServerFont(font->id, font->path, code);
    if (code) return code;
    if (record) found.push_back(std::move(*record));
  }
  if (skipped)
    debugLog(settings_.name + ": " + std::to_string(skipped) + " more unknown fonts not looked at (" +
             std::to_string(kMaxAdoptionsPerOpen) + " at most an open)");

  std::vector<std::string> overlaps;
  std::vector<std::string> notes;
  auto merge = [&](BankState& state) -> int32_t {
    overlaps.clear();
    notes.clear();
    for (const FontRecord& record : state.fonts())
      if (stale(record))
        notes.push_back(settings_.name + ": bank " + std::to_string(record.bank) + " (font " +
                        std::to_string(record.fontId) + ") is gone from the server; forgotten");
    state.removeIf(stale);
    for (const FontRecord& record : found) {
      if (std::any_of(state.fonts().begin(), state.fonts().end(),
                      [&](const FontRecord& f) { return f.fontId == record.fontId; }))
        continue;
      if (state.owner(record.bank) == record.bank || state.checkLoad(record.bank, record.banks)) {
        std::vector<uint16_t> held;
        for (const uint16_t b : record.banks)
          if (state.owner(b) != kNotInUse) held.push_back(b);
        overlaps.push_back(settings_.name + ": font " + std::to_string(record.fontId) + " (" +
                           record.path + ") overlaps " + (held.size() == 1 ? "bank " : "banks ") +
                           bankList(held) +
                           " that bankvox holds; it is not listed, saved or cleared");
        continue;
      }
      notes.push_back(settings_.name + ": adopted font " + std::to_string(record.fontId) + " (" +
                      record.path + ") at bank " + std::to_string(record.bank));
      state.place(record);
    }
    return 0;
  };
  BankState merged = recorded;
  merge(merged);
  int32_t code = 0;
  if (merged == recorded) {
    state_ = std::move(merged);  // nothing to write, so no lock to take
  } else {
    code = store_.update(merge, state_, why, kAccessNotPermitted, deadline());
    if (code) reportRefusal(why);
  }
  for (const std::string& line : notes) debugLog(line);
  for (const std::string& line : overlaps) reportRefusal(line);
  return code;
}

int32_t FluidDevice::open() {
  int32_t code = 0;
  std::string why;
  shell_ = FluidShell::connect(settings_.host, settings_.port, settings_.connectTimeout,
                               deadline(), code, why);
  if (!shell_) return reportFailure(code, why);
  code = reconcile();
  if (code != 0) shell_.reset();
  return code;
}

int32_t FluidDevice::close() {
  // Every command has read its reply in full, so nothing is owed.
  shell_.reset();
  return 0;
}

int32_t FluidDevice::queryFree() {
  if (shell_) return 0;
  int32_t code = 0;
  std::string why;
  auto probe = FluidShell::connect(settings_.host, settings_.port, settings_.connectTimeout,
                                   deadline(), code, why);
  if (!probe) return code;
  std::vector<std::string> reply;
  return probe->command("", reply) == 0 ? 0 : kDeviceNotFound;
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

int32_t FluidDevice::load(uint16_t bank, const std::string& path) {
  if (bank > kLastBank) return kBankIndexInvalid;
  if (!shell_) return kDeviceNotFound;
  const std::optional<std::string> command = fluid::loadCommand(path, bank);
  if (!command) {
    reportRefusal(path + ": a path the server's shell cannot take on one line");
    return kPathnameInvalid;
  }
  SoundFontInfo info;
  std::string why;
  const FileCheck file = checkReadableFile(path);
  if (file == FileCheck::NotRegular || file == FileCheck::Folder) {
    inspectSoundFontFile(path, info, why);
    reportRefusal(why);
    return kPathnameInvalid;
  }
  // A file this machine cannot read may still be one the server can.
  const bool readable = file == FileCheck::Readable;
  if (readable) {
    if (const int32_t code = inspectSoundFontFile(path, info, why)) {
      reportRefusal(why);
      return code;
    }
    const std::vector<uint16_t> banks = occupiedBanks(bank, info.presetBanks);
    if (const int32_t code = state_.checkLoad(bank, banks)) {
      reportRefusal(path + ": " + state_.loadConflict(bank, banks));
      return code;
    }
    noteBanksPastLast(path, bank, info.presetBanks);
  }
  std::vector<std::string> reply;
  if (const int32_t code = shell_->command(*command, reply))
    return reportFailure(code, shell_->failure());
  int64_t id = 0;
  switch (fluid::parseLoad(reply, id)) {
    case fluid::LoadReply::Failed:
      reportRefusal(path + ": the server could not load it");
      return kFormatInvalid;
    case fluid::LoadReply::Garbled:
      return reportFailure(kUndefinedError, "an answer to load that is not FluidSynth's");
    case fluid::LoadReply::Loaded:
      break;
  }
  // The banks follow from the file where it can be read here; otherwise the
  // server's preset list tells them.
  std::vector<int> inst;
  if (readable) {
    for (const uint16_t b : info.presetBanks) inst.push_back(b + bank);
  } else if (const int32_t code = instBanks(id, inst)) {
    unload(id);
    return code;
  }
  const FontRecord record = serverFont(bank, path, readable ? &info : nullptr, inst, id);
  // The store is locked only now, to record what the server took.
  int64_t replaced = -1;
  std::string conflict;
  const int32_t code = store_.update(
      [&](BankState& state) -> int32_t {
        if (state.checkLoad(bank, record.banks) != 0) {
          conflict = path + ": " + state.loadConflict(bank, record.banks);
          return kAccessNotPermitted;
        }
        replaced = state.owner(bank) == bank ? state.occupant(bank)->fontId : -1;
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
  // The old font goes only once the new one is in.
  if (replaced >= 0 && replaced != id) unload(replaced);
  return 0;
}

int32_t FluidDevice::clear(uint16_t bank) {
  if (bank > kLastBank) return 0;
  if (!shell_) return kDeviceNotFound;
  // A bank that is no font's own bank (any more) is not this call's to clear.
  if (state_.owner(bank) != bank) return 0;
  const int64_t id = state_.occupant(bank)->fontId;
  if (const int32_t failed = unload(id)) return failed;
  std::string why;
  const int32_t code = store_.update(
      [&](BankState& state) -> int32_t {
        if (state.owner(bank) != bank || state.occupant(bank)->fontId != id) return 0;
        return state.clear(bank);
      },
      state_, why, kAccessNotPermitted, deadline());
  if (code != 0) reportRefusal(why);
  return code;
}

}  // namespace sfman
