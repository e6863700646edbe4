// A font on its way to a FluidSynth server, by a load or by a restore:
// what is known of its file before anything is sent, and the records it
// leaves in the store while the server's answer is outstanding and after.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "manager/soundfont/reader.h"
#include "manager/store/bank_state.h"

namespace sfman::fluid {

struct PendingLoad {
  uint16_t bank = 0;
  std::string path;
  bool onDemand = false;           // its samples read when a preset is first selected
  std::string command;             // the shell's `load` line; empty for a path it cannot take
  SoundFontInfo info;              // where `readable`
  std::vector<std::string> notes;  // the shapes a server may refuse
  std::vector<uint16_t> banks;     // the banks it will occupy
  bool readable = false;           // read here, not only by the server

  // A load of `path` into `bank`, its file not yet looked at.
  static PendingLoad of(uint16_t bank, const std::string& path, bool onDemand);

  // Reads the file, found readable: its info and notes, and the banks its
  // presets occupy. The reader's verdict, except that a file it refuses
  // goes to the server all the same when the synth would find its preset
  // banks there and would not crash on it; `notes` then begins with our
  // reader's refusal, and the server's answer decides. Codes as
  // inspectSoundFontFile gives them, with `why`.
  int32_t inspect(std::string& why);

  // Its record while the server's reply is outstanding, for the next run
  // to settle when this one is cut off; dropped after `until` (ms since
  // 1970).
  FontRecord pendingRecord(int64_t until) const;
  bool isPending(const FontRecord& record) const;
  // The record of the font the server loaded as `id`, whose presets it
  // lists in the banks `inst`.
  FontRecord loadedRecord(int64_t id, const std::vector<int>& inst) const;
  // The banks the server puts the file's presets in, as `inst` lists them.
  std::vector<int> serverBanks() const;
  // "; the file has: a; b" for a refusal line, or nothing.
  std::string refusalNotes() const;
};

}  // namespace sfman::fluid
