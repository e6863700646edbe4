// The device's record against what the server holds, at every open and
// under the server's lock, so that no other bankvox run changes either
// meanwhile: fonts whose load reply a cut-off run never read, fonts the
// server lost when it restarted (loaded again), and fonts that other
// clients loaded (adopted; one at bank offset 0, such as the font the
// server starts with, is the synth's own bank 0 and occupies nothing else).
#include <algorithm>
#include <map>
#include <set>

#include "manager/fluidsynth/fluid_device.h"
#include "manager/fluidsynth/fluid_records.h"
#include "manager/platform/debug_log.h"
#include "manager/platform/platform.h"
#include "manager/soundfont/font_name.h"
#include "sfman/result_codes.h"

namespace sfman {

namespace {
using namespace bankvox::sf;  // the result codes
using Clock = std::chrono::steady_clock;

// More fonts than banks can never all be adopted; past this many an open
// stops asking the server about fonts it does not know.
constexpr size_t kMaxAdoptionsPerOpen = 128;
// A restore does not start a load it has less time than this for.
constexpr std::chrono::milliseconds kLeastLoadTime{200};

bool sameRecord(const FontRecord& a, const FontRecord& b) {
  return a.bank == b.bank && a.path == b.path && a.fontId == b.fontId;
}
}  // namespace

int32_t FluidDevice::listFonts(std::vector<fluid::LoadedFont>& fonts) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::vector<std::string> reply;
    if (const int32_t code = shell_->command("fonts", reply))
      return reportFailure(code, shell_->failure());
    if (const auto parsed = fluid::parseFonts(reply)) {
      fonts = *parsed;
      return 0;
    }
    // A server busy with another client's load or unload answers a line
    // such as `sfont is "NULL" for index 1` in passing: ask once more.
    debugLog(label() + ": a font list that does not parse; asked again");
  }
  return reportFailure(kDeviceNotFound, "does not answer like a FluidSynth shell");
}

std::optional<FontRecord> FluidDevice::describeServerFont(int64_t id, const std::string& path,
                                                          int32_t& code, std::string* unplaced) {
  std::vector<int> inst;
  bool gone = false;
  if ((code = instBanks(id, inst, gone)) || gone) return std::nullopt;
  SoundFontInfo info;
  std::string why;
  const bool readable = isAbsolutePath(path) && inspectSoundFontFile(path, info, why) == 0;
  // The server adds its bank offset to every preset bank: compared with
  // the file's own banks, that tells the offset. Without the file, only
  // the server's banks are left to tell it.
  std::optional<int> offset;
  if (readable && !inst.empty() && inst.size() == info.presetBanks.size()) {
    const int candidate = inst[0] - info.presetBanks[0];
    bool consistent = true;
    for (size_t i = 0; i < inst.size(); ++i)
      consistent = consistent && inst[i] - info.presetBanks[i] == candidate;
    if (consistent) offset = candidate;
  }
  if (!offset) offset = fluid::offsetFromInst(inst);
  if (!offset || *offset < 0 || *offset > kLastBank) {
    if (unplaced) {
      std::string banks = "it has no presets";
      if (!inst.empty())
        banks = inst.front() == inst.back()
                    ? "its presets are all in bank " + std::to_string(inst.front())
                    : "its preset banks run from " + std::to_string(inst.front()) + " to " +
                          std::to_string(inst.back());
      *unplaced = settings_.name + ": font " + std::to_string(id) + " (" + path +
                  ") is not listed, saved or cleared: its bank cannot be told (" +
                  (readable ? "its presets are not the file's" : "the file cannot be read here") +
                  ", and " + banks + ")";
    }
    return std::nullopt;
  }
  FontRecord record = fluid::serverFont(static_cast<uint16_t>(*offset), path,
                                        readable ? &info : nullptr, inst, id);
  if (*offset == 0) record.banks = {0};  // the synth's own bank 0, as a card's ROM
  return record;
}

int32_t FluidDevice::reconcile() {
  std::vector<fluid::LoadedFont> fonts;
  if (const int32_t code = listFonts(fonts)) return code;
  std::map<int64_t, std::string> live;
  for (const auto& font : fonts) live[font.id] = font.path;

  std::string why;
  BankState recorded;
  if (!store_.openFolder(true, why) || !store_.read(recorded, why)) {
    reportRefusal(why + "; the device will not open and the file is kept");
    return kDeviceInvalid;
  }
  auto heldAsRecorded = [&](const FontRecord& record) {
    const auto found = live.find(record.fontId);
    return found != live.end() && found->second == record.path;
  };
  std::set<int64_t> claimed;
  for (const FontRecord& record : recorded.fonts())
    if (heldAsRecorded(record)) claimed.insert(record.fontId);
  // The newest font of that path that no record claims yet.
  auto unclaimed = [&](const std::string& path) -> int64_t {
    for (const auto& font : fonts)
      if (font.path == path && !claimed.count(font.id)) return font.id;
    return -1;
  };
  // Loads whose reply a cut-off run never read: the server holds the font
  // or it does not.
  std::vector<FontRecord> settled;
  for (const FontRecord& pending : recorded.pending()) {
    const int64_t id = unclaimed(pending.path);
    if (id < 0) continue;
    claimed.insert(id);
    FontRecord record = pending;
    record.fontId = id;
    record.pendingUntil = 0;
    SoundFontInfo info;
    std::string ignored;
    if (inspectSoundFontFile(record.path, info, ignored) == 0)
      record.name = fontName(info.hasName, info.name, record.path);
    settled.push_back(std::move(record));
  }
  // Records whose font is gone: found again under a new id (loaded by the
  // last run's restore, or by the user's own command file), else lost.
  std::vector<FontRecord> rebound, lost;
  for (const FontRecord& record : recorded.fonts()) {
    if (heldAsRecorded(record)) continue;
    if (const int64_t id = unclaimed(record.path); id >= 0) {
      int32_t code = 0;
      const std::optional<FontRecord> seen = describeServerFont(id, record.path, code);
      if (code) return code;
      if (seen && seen->bank == record.bank) {
        claimed.insert(id);
        FontRecord again = record;
        again.fontId = id;
        rebound.push_back(std::move(again));
        continue;
      }
    }
    lost.push_back(record);
  }
  // Oldest first, so that an earlier font keeps its banks.
  std::vector<FontRecord> found;
  std::vector<std::string> unplaced;
  size_t skipped = 0;
  for (auto font = fonts.rbegin(); font != fonts.rend(); ++font) {
    if (claimed.count(font->id)) continue;
    if (found.size() >= kMaxAdoptionsPerOpen) {
      ++skipped;
      continue;
    }
    if (Clock::now() >= deadline())
      return reportFailure(kDeviceBusy, "the run's deadline passed while looking at the server's fonts");
    // Such a path would make the store unreadable to every later run.
    if (holdsControlByte(font->path)) {
      unplaced.push_back(settings_.name + ": font " + std::to_string(font->id) + " (" + font->path +
                         ") is not listed, saved or cleared: its path holds a control character");
      continue;
    }
    int32_t code = 0;
    std::string untold;
    std::optional<FontRecord> record = describeServerFont(font->id, font->path, code, &untold);
    if (code) return code;
    if (record) found.push_back(std::move(*record));
    if (!untold.empty()) unplaced.push_back(std::move(untold));
  }
  if (skipped)
    debugLog(settings_.name + ": " + std::to_string(skipped) + " more unknown fonts not looked at (" +
             std::to_string(kMaxAdoptionsPerOpen) + " at most an open)");

  const int64_t now = fluid::wallClockMs(Clock::now());
  std::vector<std::string> overlaps, notes;
  std::vector<int64_t> replaced, underBankZero;
  auto merge = [&](BankState& state) -> int32_t {
    overlaps.clear();
    notes.clear();
    underBankZero.clear();
    for (const FontRecord& record : rebound) state.place(record);  // in its own bank
    if (!settings_.keepBanks) {
      for (const FontRecord& record : lost)
        notes.push_back(settings_.name + ": bank " + std::to_string(record.bank) + " (font " +
                        std::to_string(record.fontId) + ") is gone from the server; forgotten");
      state.removeIf([&](const FontRecord& f) {
        return std::any_of(lost.begin(), lost.end(), [&](const FontRecord& l) { return sameRecord(f, l); });
      });
    }
    state.removePendingIf([&](const FontRecord& p) {
      const bool done = std::any_of(settled.begin(), settled.end(), [&](const FontRecord& s) {
        return s.bank == p.bank && s.path == p.path;
      });
      return done || p.pendingUntil < now;
    });
    // A settled load takes its bank as the load would have: the font it
    // replaced goes once the store says so.
    replaced.clear();
    for (const FontRecord& record : settled) {
      if (state.checkLoad(record.bank, record.banks) != 0) {
        overlaps.push_back(settings_.name + ": font " + std::to_string(record.fontId) + " (" +
                           record.path + ") that a cut-off run loaded overlaps banks that "
                           "bankvox holds; it is not listed, saved or cleared");
        continue;
      }
      if (state.owner(record.bank) == record.bank) replaced.push_back(state.occupant(record.bank)->fontId);
      state.place(record);
    }
    for (const FontRecord& record : found) {
      if (std::any_of(state.fonts().begin(), state.fonts().end(),
                      [&](const FontRecord& f) { return f.fontId == record.fontId; }))
        continue;
      if (state.owner(record.bank) == record.bank || state.checkLoad(record.bank, record.banks)) {
        std::vector<uint16_t> held;
        for (const uint16_t b : record.banks)
          if (state.owner(b) != kNotInUse) held.push_back(b);
        const std::string line = settings_.name + ": font " + std::to_string(record.fontId) +
                                 " (" + record.path + ") overlaps " +
                                 (held.size() == 1 ? "bank " : "banks ") + fluid::bankList(held) +
                                 " that bankvox holds; it is not listed, saved or cleared";
        // The server's start font under a bank 0 that bankvox loaded is
        // how a restored bank 0 looks after every restart.
        const bool startFont = record.banks == std::vector<uint16_t>{0};
        (startFont ? notes : overlaps).push_back(line);
        if (startFont) underBankZero.push_back(record.fontId);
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
  for (const std::string& line : unplaced) reportRefusal(line);
  if (code == 0)
    for (const int64_t id : replaced)
      if (const int32_t failed = unload(id)) return failed;
  if (code || !settings_.keepBanks || lost.empty()) return code;
  // A bank 0 that bankvox loaded replaced the start font then; restored
  // after a restart, it replaces the one the server loaded again.
  const bool bankZeroLost =
      std::any_of(lost.begin(), lost.end(), [](const FontRecord& r) { return r.bank == 0; });
  return restore(lost, bankZeroLost ? underBankZero : std::vector<int64_t>{});
}

int32_t FluidDevice::forget(const FontRecord& record, const std::string& reason) {
  reportRefusal(label() + ": bank " + std::to_string(record.bank) + " (" + record.path +
                ") cannot be restored and is forgotten: " + reason);
  std::string why;
  const int32_t code = store_.update(
      [&](BankState& state) {
        state.removeIf([&](const FontRecord& f) { return sameRecord(f, record); });
        return 0;
      },
      state_, why, kAccessNotPermitted, deadline());
  if (code) reportRefusal(why);
  return code;
}

int32_t FluidDevice::restore(const std::vector<FontRecord>& lost,
                             const std::vector<int64_t>& replacedByBankZero) {
  // `lost` is in bank order: it follows the store's fonts, which are.
  for (size_t i = 0; i < lost.size(); ++i) {
    const FontRecord& record = lost[i];
    if (deadline() - Clock::now() < kLeastLoadTime) {
      std::vector<uint16_t> left;
      for (size_t j = i; j < lost.size(); ++j) left.push_back(lost[j].bank);
      reportRefusal(label() + ": " + (left.size() == 1 ? "bank " : "banks ") +
                    fluid::bankList(left) +
                    " not restored before the run's deadline; the next run loads them");
      return 0;
    }
    SoundFontInfo info;
    std::string why;
    std::vector<std::string> notes;
    const FileCheck file = checkReadableFile(record.path);
    if (file == FileCheck::Missing || file == FileCheck::Folder || file == FileCheck::NotRegular) {
      if (const int32_t code = forget(record, "no such file")) return code;
      continue;
    }
    if (file == FileCheck::Readable && fluid::inspectForServer(record.path, info, why, notes) != 0) {
      if (const int32_t code = forget(record, why)) return code;
      continue;
    }
    int64_t id = 0;
    std::string refusal;
    const int32_t sent = sendLoad(record.bank, record.path,
                                  "restoring " + baseName(record.path) + " into bank " +
                                      std::to_string(record.bank) + " of " + settings_.name,
                                  id, refusal);
    if (sent == kFormatInvalid || sent == kPathnameInvalid) {
      const std::string noted = fluid::joinNotes(notes);
      if (const int32_t code = forget(record, refusal + (noted.empty() ? "" : "; " + noted)))
        return code;
      continue;
    }
    if (sent) return sent;  // the record stays for the next run
    debugLog(settings_.name + ": restored bank " + std::to_string(record.bank) + " (" + record.path +
             ") as font " + std::to_string(id));
    const int32_t code = store_.update(
        [&](BankState& state) {
          for (const FontRecord& f : state.fonts())
            if (sameRecord(f, record)) {
              FontRecord again = f;
              again.fontId = id;
              state.place(std::move(again));
              break;
            }
          return 0;
        },
        state_, why, kAccessNotPermitted, deadline());
    if (code) {
      reportRefusal(why);
      return code;
    }
    if (record.bank == 0)
      for (const int64_t start : replacedByBankZero) {
        debugLog(settings_.name + ": the start font (font " + std::to_string(start) +
                 ") unloaded under the restored bank 0");
        if (const int32_t failed = unload(start)) return failed;
      }
  }
  return 0;
}

}  // namespace sfman
