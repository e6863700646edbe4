// The class behind makeFluidDevice, for the two units that define its
// members: the device's operations (fluid_device.cpp) and its reconciling
// with the server at every open (fluid_reconcile.cpp). Only one bankvox
// run talks to a server at a time (server_lock.h).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "manager/device/stored_banks_device.h"
#include "manager/fluidsynth/fluid_identity.h"
#include "manager/fluidsynth/fluid_protocol.h"
#include "manager/fluidsynth/fluid_reconcile_plan.h"
#include "manager/fluidsynth/fluid_settings.h"
#include "manager/fluidsynth/fluid_shell.h"
#include "manager/fluidsynth/pending_load.h"
#include "manager/fluidsynth/server_lock.h"
#include "manager/store/bank_store.h"

namespace sfman::fluid {

class FluidDevice final : public StoredBanksDevice {
 public:
  explicit FluidDevice(FluidSettings settings);

  int32_t open() override;
  int32_t close() override;
  int32_t queryFree() override;
  int32_t caps(DeviceCaps& record) override;
  int32_t memory(int32_t& maximum, int32_t& available) override;
  int32_t load(uint16_t bank, const std::string& path) override;
  int32_t clear(uint16_t bank) override;
  int32_t presets(uint16_t bank, bankvox::PresetList& out) override;
  void release() override;
  bool reachesAServer() const override { return true; }
  ServerAndStore serverAndStore() override;

 protected:
  const BankState* recordedBanks() override { return &state_; }

 private:
  // The deadline of this run, set by its first use of the server.
  FluidShell::Deadline deadline();
  // Names the lock and the default store after the server's identity, once.
  void identify();
  // A default store of the old name, spelled after the host setting, is
  // carried over to a store of the server's identity that does not exist.
  void adoptSpelledStore();
  // "<name> (<host>:<port>)", how refusals name the device.
  std::string label() const;
  int32_t reportFailure(int32_t code, const std::string& why);
  int32_t changeStore(const BankStore::Change& change, std::string* why = nullptr);
  ServerLockPlace lockPlace() const;
  // The run's one connection: the one kept since an earlier open or probe
  // when it still answers, else a new one. A run closes and opens a device
  // several times (the device report does), and every connection that a
  // server of FluidSynth 2.6.0 sees end is one more chance to crash it.
  int32_t connectShell(std::string& why);
  // Whether the server is at work, asked again each time: for a server of
  // this machine whose process shows its processor time; none otherwise.
  std::function<bool()> serverAtWork();
  int32_t listFonts(std::vector<LoadedFont>& fonts);
  // `gone` when the server no longer knows the font (another client
  // unloaded it meanwhile).
  int32_t instBanks(int64_t id, std::vector<int>& banks, bool& gone);
  int32_t instPresets(int64_t id, std::vector<InstPreset>& presets, bool& gone);
  // Who a program change reaches in place of a preset of ours: one of our
  // banks, or a font that another client loaded.
  std::string fontHolder(const LoadedFont& font) const;
  int32_t unload(int64_t id);
  // Unloads a font the store owes the server, then drops the debt; a
  // failed unload stays owed.
  int32_t unloadOwed(const FontRecord& font);
  // Sends the load's line, with the font's samples read on demand when
  // asked: 0 with `id`; with `refusal`, Format Invalid when the server
  // refuses, Pathname Invalid when its shell cannot take the path, Support
  // Invalid when it cannot read samples on demand.
  int32_t sendLoad(const PendingLoad& load, const std::string& activity, int64_t& id,
                   std::string& refusal);
  int32_t sendLoadLine(const PendingLoad& load, const std::string& activity, int64_t& id,
                       std::string& refusal);
  // Refuses what the load must not send: a path the shell cannot take, a
  // file this machine can judge and refuses, banks another font holds.
  int32_t checkLoad(PendingLoad& load);
  // Records the font the server loaded as `id` in place of its pending
  // record, the replaced one owed to the unload, and unloads it.
  int32_t recordLoad(const PendingLoad& load, int64_t id, const std::vector<int>& inst, bool gone);
  int32_t reconcile();
  // What the plan of an open is made from: the server's fonts, the store,
  // and what is asked and read of the fonts no record accounts for.
  int32_t gatherReconcileInput(ReconcileInput& input);
  // The plan into the store, its lines said; `outcome` tells what is left.
  int32_t mergeIntoStore(const ReconcilePlan& plan, const ReconcileInput& input,
                         MergeOutcome& outcome);
  // Loads again, in bank order and within the deadline, the recorded fonts
  // that the server no longer holds.
  // `replacedByBankZero`: fonts to unload once bank 0 is restored.
  int32_t restore(const std::vector<FontRecord>& lost,
                  const std::vector<int64_t>& replacedByBankZero);
  int32_t forget(const FontRecord& record, const std::string& reason);
  // On a terminal, the banks that a restore nobody watched forgot, once.
  void tellForgotten();
  // Why a lost record's file cannot be loaded again as the record says
  // ("" when it can), with what was learnt of it in `load`.
  std::string whyNotRestorable(const FontRecord& record, PendingLoad& load);
  // The restored font's id (and the file's name and size, where read) in
  // its record.
  int32_t recordRestored(const FontRecord& record, int64_t id, const PendingLoad& load);

  // What the preset listings of one open asked the server: its font stack
  // and each font's presets (nothing for one it no longer knows). A change
  // of ours forgets it.
  struct ServerPresets {
    std::vector<LoadedFont> fonts;
    std::map<int64_t, std::optional<std::vector<InstPreset>>> presets;
  };
  std::optional<ServerPresets> asked_;

  FluidSettings settings_;
  BankStore store_;
  BankState state_;
  std::unique_ptr<FileLock> serverLock_;
  // Kept from the first open or probe until the device goes; used only
  // while the server's lock is held.
  std::unique_ptr<FluidShell> shell_;
  bool open_ = false;
  std::optional<FluidShell::Deadline> deadline_;
  bool identified_ = false;
  IdentifiedServer server_;    // once identified
  std::string spelledStore_;   // the default store's old name, when it differs
  int64_t serverProcess_ = 0;  // the local server's process, once looked for; -1: none
};

}  // namespace sfman::fluid
