// The device's record against what the server holds, at every open and
// under the server's lock, so that no other bankvox run changes either
// meanwhile: fonts whose load reply a cut-off run never read, fonts the
// server lost when it restarted (loaded again), and fonts that other
// clients loaded (adopted; one at bank offset 0, such as the font the
// server starts with, is the synth's own bank 0 and occupies nothing else).
#include <algorithm>
#include <map>
#include <set>

#include "manager/fluidsynth/fluid_device_class.h"
#include "manager/fluidsynth/fluid_reconcile_plan.h"
#include "manager/fluidsynth/fluid_records.h"
#include "manager/platform/debug_log.h"
#include "manager/platform/files.h"
#include "manager/platform/host.h"
#include "manager/soundfont/font_name.h"
#include "sfman/result_codes.h"

namespace sfman::fluid {

namespace {
using namespace bankvox::sf;  // the result codes
using Clock = std::chrono::steady_clock;

// More fonts than banks can never all be adopted; past this many (and one
// for each record, which may have been loaded again under a new id) an
// open stops asking the server about fonts it does not know.
constexpr size_t kMaxAsksPerOpen = 128;
// A restore does not start a load it has less time than this for.
constexpr std::chrono::milliseconds kLeastLoadTime{200};
}  // namespace

int32_t FluidDevice::listFonts(std::vector<LoadedFont>& fonts) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::vector<std::string> reply;
    if (const int32_t code = shell_->command("fonts", reply))
      return reportFailure(code, shell_->failure());
    if (const auto parsed = parseFonts(reply)) {
      fonts = *parsed;
      return 0;
    }
    // A server busy with another client's load or unload answers a line
    // such as `sfont is "NULL" for index 1` in passing: ask once more.
    debugLog(label() + ": a font list that does not parse; asked again");
  }
  return reportFailure(kDeviceNotFound, "does not answer like a FluidSynth shell");
}

int32_t FluidDevice::gatherReconcileInput(ReconcileInput& input) {
  input.deviceName = settings_.name;
  input.keepBanks = settings_.keepBanks;
  if (const int32_t code = listFonts(input.fonts)) return code;
  std::string why;
  if (!store_.openFolder(true, why) || !store_.read(input.recorded, why)) {
    reportRefusal(why + "; the device will not open and the file is kept");
    return kDeviceInvalid;
  }
  // What the plan needs to know of the fonts that no record accounts for:
  // their banks as the server shows them, and their files where readable.
  auto readFile = [&](const std::string& path) {
    SoundFontInfo info;
    std::string ignored;
    if (!input.files.count(path) && isAbsolutePath(path) &&
        inspectSoundFontFile(path, info, ignored) == 0)
      input.files[path] = std::move(info);
  };
  const size_t limit = kMaxAsksPerOpen + input.recorded.fonts().size();
  for (const LoadedFont& font : fontsToAsk(input.fonts, input.recorded, limit)) {
    if (Clock::now() >= deadline())
      return reportFailure(kDeviceBusy,
                           "the run's deadline passed while looking at the server's fonts");
    std::vector<int> banks;
    bool gone = false;
    if (const int32_t code = instBanks(font.id, banks, gone)) return code;
    input.inst[font.id] = gone ? std::nullopt : std::optional<std::vector<int>>(std::move(banks));
    readFile(font.path);
  }
  for (const FontRecord& pending : input.recorded.pending()) readFile(pending.path);
  input.now = wallClockMs(Clock::now());
  return 0;
}

int32_t FluidDevice::mergeIntoStore(const ReconcilePlan& plan, const ReconcileInput& input,
                                    MergeOutcome& outcome) {
  auto merge = [&](BankState& state) {
    mergePlan(state, plan, input, outcome);
    return 0;
  };
  BankState merged = input.recorded;
  merge(merged);
  int32_t code = 0;
  if (merged == input.recorded)
    state_ = std::move(merged);  // nothing to write, so no lock to take
  else
    code = changeStore(merge);
  for (const std::string& line : outcome.notes) debugLog(line);
  for (const std::string& line : outcome.overlaps) reportRefusal(line);
  for (const std::string& line : plan.unplaced) reportRefusal(line);
  return code;
}

int32_t FluidDevice::reconcile() {
  ReconcileInput input;
  if (const int32_t code = gatherReconcileInput(input)) return code;
  const ReconcilePlan plan = planReconcile(input);
  if (plan.unasked)
    debugLog(settings_.name + ": " + std::to_string(plan.unasked) +
             " more unknown fonts not looked at");
  // Unloads that a cut-off run owed the server come first: their fonts
  // are nobody's.
  for (const FontRecord& owed : plan.owedUnloads) {
    if (const int32_t code = unload(owed.fontId)) return code;
    debugLog(settings_.name + ": unloaded font " + std::to_string(owed.fontId) + " (" + owed.path +
             "), which a cut-off run took out of bank " + std::to_string(owed.bank));
  }
  MergeOutcome outcome;
  if (const int32_t code = mergeIntoStore(plan, input, outcome)) return code;
  for (const FontRecord& replaced : outcome.replaced)
    if (const int32_t failed = unloadOwed(replaced)) return failed;
  if (!settings_.keepBanks || plan.lost.empty()) return 0;
  // A bank 0 that bankvox loaded replaced the start font then; restored
  // after a restart, it replaces the one the server loaded again.
  std::vector<FontRecord> lost = plan.lost;
  const bool bankZeroLost =
      std::any_of(lost.begin(), lost.end(), [](const FontRecord& r) { return r.bank == 0; });
  for (FontRecord& record : lost) record.fontId = -1;  // as the merge stored them
  return restore(lost, bankZeroLost ? outcome.underBankZero : std::vector<int64_t>{});
}

int32_t FluidDevice::forget(const FontRecord& record, const std::string& reason) {
  reportRefusal(label() + ": bank " + std::to_string(record.bank) + " (" + record.path +
                ") cannot be restored and is forgotten: " + reason);
  // Where nobody watched (the restore unit, a script), the next run that a
  // person sees says it again.
  const bool unseen = !standardErrorIsTerminal();
  return changeStore([&](BankState& state) {
    state.removeIf([&](const FontRecord& f) { return sameRecord(f, record); });
    if (unseen) {
      FontRecord gone = record;
      gone.forgottenBecause = reason;
      state.addForgotten(std::move(gone));
    }
    return 0;
  });
}

void FluidDevice::tellForgotten() {
  if (state_.forgotten().empty() || !standardErrorIsTerminal()) return;
  for (const FontRecord& gone : state_.forgotten())
    reportRefusal(
        label() + ": bank " + std::to_string(gone.bank) + " (" + gone.path +
        ") was forgotten when the server's banks were restored: " + gone.forgottenBecause);
  changeStore([](BankState& state) {
    state.clearForgotten();
    return 0;
  });
}

std::string FluidDevice::whyNotRestorable(const FontRecord& record, PendingLoad& load) {
  load = PendingLoad::of(record.bank, record.path, record.onDemand);
  const FileCheck file = checkReadableFile(record.path);
  if (file == FileCheck::Missing || file == FileCheck::Folder || file == FileCheck::NotRegular)
    return "no such file";
  load.readable = file == FileCheck::Readable;
  if (!load.readable) return "";
  std::string why;
  if (load.inspect(why) != 0) return why;
  // The file may hold another font by now: its banks must be the ones the
  // record claims, or it would sound where another font is listed.
  if (load.banks == record.banks) return "";
  return "the file now occupies " + std::string(load.banks.size() == 1 ? "bank " : "banks ") +
         bankList(load.banks) + ", not " + bankList(record.banks);
}

int32_t FluidDevice::recordRestored(const FontRecord& record, int64_t id, const PendingLoad& load) {
  return changeStore([&](BankState& state) {
    for (const FontRecord& f : state.fonts()) {
      if (!sameRecord(f, record)) continue;
      state.place(settledRecord(f, id, load.readable ? &load.info : nullptr));
      break;
    }
    return 0;
  });
}

int32_t FluidDevice::restore(const std::vector<FontRecord>& lost,
                             const std::vector<int64_t>& replacedByBankZero) {
  // Cut by the deadline: the banks from `from` on stay owed (their records
  // hold no font id), and the run goes on with what the server holds.
  auto leaveOwed = [&](size_t from) {
    std::vector<uint16_t> left;
    for (size_t j = from; j < lost.size(); ++j) left.push_back(lost[j].bank);
    reportRefusal(label() + ": " + (left.size() == 1 ? "bank " : "banks ") + bankList(left) +
                  " not restored before the run's deadline; the next run loads them");
    return 0;
  };
  // `lost` is in bank order: it follows the store's fonts, which are.
  for (size_t i = 0; i < lost.size(); ++i) {
    const FontRecord& record = lost[i];
    if (deadline() - Clock::now() < kLeastLoadTime) return leaveOwed(i);
    PendingLoad load;
    if (const std::string reason = whyNotRestorable(record, load); !reason.empty()) {
      if (const int32_t code = forget(record, reason)) return code;
      continue;
    }
    int64_t id = 0;
    std::string refusal;
    const int32_t sent = sendLoad(load,
                                  "restoring " + baseName(record.path) + " into bank " +
                                      std::to_string(record.bank) + " of " + settings_.name,
                                  id, refusal);
    if (sent == kFormatInvalid || sent == kPathnameInvalid) {
      const std::string noted = joinNotes(load.notes);
      if (const int32_t code = forget(record, refusal + (noted.empty() ? "" : "; " + noted)))
        return code;
      continue;
    }
    if (sent == kDeviceBusy) return leaveOwed(i);  // the server may still finish it: rebound then
    if (sent) return sent;                         // the record stays for the next run
    debugLog(settings_.name + ": restored bank " + std::to_string(record.bank) + " (" +
             record.path + ") as font " + std::to_string(id));
    if (const int32_t code = recordRestored(record, id, load)) return code;
    if (record.bank == 0)
      for (const int64_t start : replacedByBankZero) {
        debugLog(settings_.name + ": the start font (font " + std::to_string(start) +
                 ") unloaded under the restored bank 0");
        if (const int32_t failed = unload(start)) return failed;
      }
  }
  return 0;
}

}  // namespace sfman::fluid
