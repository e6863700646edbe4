// A FluidSynth server as a SoundFont device, reached over its TCP shell.
// The server cannot say which bank a font was loaded into, so the device
// keeps its own record, in a store like the virtual device's, and
// reconciles it with the server's font list at every open. Only one
// bankvox run talks to a server at a time: FluidSynth does not survive
// several clients loading and unloading at once.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "manager/device/device.h"
#include "manager/fluidsynth/fluid_protocol.h"
#include "manager/fluidsynth/fluid_shell.h"
#include "manager/platform/store_folder.h"
#include "manager/store/bank_store.h"

namespace sfman {

struct FluidSettings {
  std::string host = "127.0.0.1";
  uint16_t port = 9800;
  // Without a port, a server on this machine is the user's own running
  // FluidSynth, wherever it listens (9800 when none is found); a remote
  // one is on 9800.
  bool portNamed = true;
  // Another user whose server on this machine may be used: the user's own
  // and root's always may.
  std::optional<uint32_t> owner;
  std::string name;
  int64_t memory = 0;
  std::chrono::milliseconds connectTimeout{2000};
  // One deadline for a whole run: lock waits, commands and reconciliation.
  std::chrono::milliseconds timeout{60000};
  std::string store;
  // The store is the default one beside the others, named after the
  // server: the device names it after the server's resolved address.
  bool defaultStore = false;
  // Banks whose fonts the server lost (it restarted) are loaded again at
  // open, instead of being forgotten.
  bool keepBanks = true;
  // Fonts loaded from now on read a preset's samples when it is first
  // selected (FluidSynth's synth.dynamic-sample-loading), not all at once.
  bool samplesOnDemand = false;
  // Where the lock that keeps bankvox runs on one server apart lives: a
  // folder of the user's, and a file named after the server.
  std::string serverLockFolder;
  std::string serverLockName;
};

// Whether a host setting names this machine however its server listens:
// its loopback interface (any spelling, IPv4-mapped included) or the
// unspecified address.
bool isLoopbackHost(const std::string& host);

// A text as part of a file name: letters, digits, '.' and '-' kept, every
// other byte '_'.
std::string fileKey(const std::string& text);

// The server as one name however the devices file spells it: every
// loopback name or address is 127.0.0.1, another host the least of the
// addresses it resolves to (its own spelling, lower-cased, when none).
std::string serverIdentity(const std::string& host);

class FluidDevice : public Device {
 public:
  explicit FluidDevice(FluidSettings settings);

  int32_t open() override;
  int32_t close() override;
  int32_t queryFree() override;
  int32_t caps(DeviceCaps& record) override;
  int32_t memory(int32_t& maximum, int32_t& available) override;
  uint16_t owner(uint16_t bank) override;
  int32_t bankName(uint16_t bank, std::string& name) override;
  int32_t bankFileName(uint16_t bank, std::string& path) override;
  int32_t load(uint16_t bank, const std::string& path) override;
  int32_t clear(uint16_t bank) override;
  int32_t presets(uint16_t bank, bankvox::PresetList& out) override;
  void release() override;
  bool reachesAServer() const override { return true; }
  ServerAndStore serverAndStore() override;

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
  // The run's one connection: the one kept since an earlier open or probe
  // when it still answers, else a new one. A run closes and opens a device
  // several times (the device report does), and every connection that a
  // server of FluidSynth 2.6.0 sees end is one more chance to crash it.
  int32_t connectShell(std::string& why);
  // Refuses a server on this machine whose listening socket belongs to
  // another user than the user, root or the named owner: it would receive
  // the run's paths and answer its loads.
  int32_t checkOwner(std::string& why) const;
  // Whether the server is at work, asked again each time: for a server of
  // this machine whose process shows its processor time; none otherwise.
  std::function<bool()> serverAtWork();
  // The server's lock, tried until `until`; 202 when another run holds it.
  std::unique_ptr<FileLock> lockServer(FluidShell::Deadline until, int32_t& code, std::string& why);
  int32_t listFonts(std::vector<fluid::LoadedFont>& fonts);
  // `gone` when the server no longer knows the font (another client
  // unloaded it meanwhile).
  int32_t instBanks(int64_t id, std::vector<int>& banks, bool& gone);
  int32_t instPresets(int64_t id, std::vector<fluid::InstPreset>& presets, bool& gone);
  // Who a program change reaches in place of a preset of ours: one of our
  // banks, or a font that another client loaded.
  std::string fontHolder(const fluid::LoadedFont& font) const;
  int32_t unload(int64_t id);
  // Unloads a font the store owes the server, then drops the debt; a
  // failed unload stays owed.
  int32_t unloadOwed(const FontRecord& font);
  // Sends `load`, with the font's samples read on demand when asked; 0
  // with `id`, 108 with `refusal` when the server refuses.
  int32_t sendLoad(uint16_t bank, const std::string& path, bool onDemand,
                   const std::string& activity, int64_t& id, std::string& refusal);
  int32_t sendLoadLine(uint16_t bank, const std::string& path, const std::string& activity,
                       int64_t& id, std::string& refusal);
  // What a load learns of its file before anything is sent.
  struct LoadCheck {
    SoundFontInfo info;
    std::vector<std::string> notes;  // the shapes a server may refuse
    std::vector<uint16_t> banks;     // the banks it will occupy
    bool readable = false;           // read here, not only by the server
  };
  // Refuses what the load must not send: a path the shell cannot take, a
  // file this machine can judge and refuses, banks another font holds.
  int32_t checkLoad(uint16_t bank, const std::string& path, LoadCheck& check);
  // Records the font the server loaded as `id` in place of its pending
  // record, the replaced one owed to the unload, and unloads it.
  int32_t recordLoad(uint16_t bank, const std::string& path, const LoadCheck& check, int64_t id,
                     const std::vector<int>& inst, bool gone);
  int32_t reconcile();
  // Loads again, in bank order and within the deadline, the recorded fonts
  // that the server no longer holds.
  // `replacedByBankZero`: fonts to unload once bank 0 is restored.
  int32_t restore(const std::vector<FontRecord>& lost,
                  const std::vector<int64_t>& replacedByBankZero);
  int32_t forget(const FontRecord& record, const std::string& reason);
  // What the preset listings of one open asked the server: its font stack
  // and each font's presets (nothing for one it no longer knows). A change
  // of ours forgets it.
  struct ServerPresets {
    std::vector<fluid::LoadedFont> fonts;
    std::map<int64_t, std::optional<std::vector<fluid::InstPreset>>> presets;
  };
  std::optional<ServerPresets> asked_;
  // On a terminal, the banks that a restore nobody watched forgot, once.
  void tellForgotten();
  // Why a lost record's file cannot be loaded again as the record says
  // ("" when it can); `readable` when this machine read it into `info`.
  std::string whyNotRestorable(const FontRecord& record, SoundFontInfo& info,
                               std::vector<std::string>& notes, bool& readable);
  // The restored font's id (and the file's name and size, where read) in
  // its record.
  int32_t recordRestored(const FontRecord& record, int64_t id, const SoundFontInfo* info);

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
  std::string server_;         // "<identity>:<port>", once identified
  std::string spelledStore_;   // the default store's old name, when it differs
  int64_t serverProcess_ = 0;  // the local server's process, once looked for; -1: none
};

}  // namespace sfman
