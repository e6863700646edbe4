// What a device holds: the SoundFonts in its banks and which banks each one
// occupies. A SoundFont loaded into bank N owns N and the banks N + b of its
// melodic preset banks b; only N owns itself.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sfman {

inline constexpr uint16_t kNotInUse = 0xFFFF;
inline constexpr uint16_t kLastBank = 127;

struct FontRecord {
  uint16_t bank = 0;  // the bank that owns the font
  std::string path;   // as it was given to the load
  std::string name;
  uint64_t sampleBytes = 0;
  std::vector<uint16_t> banks;  // every bank it occupies, its own first
  int64_t fontId = -1;          // a synth server's id for it, where there is one
  // For a pending load: until when (milliseconds since 1970) the run that
  // sent it may still read its reply.
  int64_t pendingUntil = 0;
  // Loaded to read its samples when a preset is first selected.
  bool onDemand = false;
  // For a font a restore had to forget: why, for the next run a person sees.
  std::string forgottenBecause;
  // The entry's keys that this version does not know, as a JSON object's
  // text: a newer version's additions survive our rewrites.
  std::string unknownKeys;

  bool operator==(const FontRecord&) const = default;
};

class BankState {
 public:
  BankState();

  // In rising order of their banks.
  const std::vector<FontRecord>& fonts() const { return fonts_; }
  bool operator==(const BankState& other) const {
    return fonts_ == other.fonts_ && pending_ == other.pending_ && unloads_ == other.unloads_ &&
           forgotten_ == other.forgotten_ && unknownKeys_ == other.unknownKeys_ &&
           deviceFree_ == other.deviceFree_;
  }
  // Loads sent to a synth server whose reply was not read yet: not listed,
  // not written to batch files, and not taken for another client's fonts.
  // The run that reads the reply, or the next one to see the server, turns
  // each into a font or drops it.
  const std::vector<FontRecord>& pending() const { return pending_; }
  void addPending(FontRecord record) { pending_.push_back(std::move(record)); }
  void removePendingIf(const std::function<bool(const FontRecord&)>& drop);
  // Fonts that a run took out of its records but may not have unloaded
  // from the server yet (a kill between the two steps): the run that
  // unloads one, or the next to see the server, drops it. Never listed.
  const std::vector<FontRecord>& unloads() const { return unloads_; }
  void addUnload(FontRecord record) { unloads_.push_back(std::move(record)); }
  void removeUnloadIf(const std::function<bool(const FontRecord&)>& drop);
  // Fonts that a restore nobody watched (a service, a script) had to
  // forget, each with why: the next run on a terminal says so, once. The
  // newest 128 are kept.
  const std::vector<FontRecord>& forgotten() const { return forgotten_; }
  void addForgotten(FontRecord record);
  void clearForgotten() { forgotten_.clear(); }
  // For a device that cannot list what it holds: the free memory it
  // reported when it last held just these fonts, or -1 while it is being
  // changed (or was never seen). The next open checks the device by it.
  int64_t deviceFree() const { return deviceFree_; }
  void setDeviceFree(int64_t bytes) { deviceFree_ = bytes; }
  // The document's keys that this version does not know, kept like a font's.
  const std::string& unknownKeys() const { return unknownKeys_; }
  void setUnknownKeys(std::string keys) { unknownKeys_ = std::move(keys); }

  const FontRecord* occupant(uint16_t bank) const;
  uint16_t owner(uint16_t bank) const;  // kNotInUse when free
  uint64_t sampleBytes() const;         // saturates instead of wrapping
  // Refuses (111) when `bank` is owned by another bank or a bank it would
  // occupy is held by a font other than the one in `bank`.
  int32_t checkLoad(uint16_t bank, const std::vector<uint16_t>& banks) const;
  // Why checkLoad refuses, for a person: which bank is held by which font.
  std::string loadConflict(uint16_t bank, const std::vector<uint16_t>& banks) const;
  // Where a font with these preset banks fits now: the lowest free user
  // bank (1 to 127) whose other banks the font would occupy are all free.
  std::optional<uint16_t> lowestFit(const std::vector<uint16_t>& presetBanks) const;
  // "; it fits at bank N, the lowest ..." or "; it fits at no user bank
  // now", to follow loadConflict. A font whose samples take more than the
  // free sample memory fits nowhere: a free bank frees none.
  std::string fitNote(const std::vector<uint16_t>& presetBanks, uint64_t sampleBytes = 0,
                      uint64_t freeBytes = UINT64_MAX) const;
  // Puts the font in, replacing the one in its bank, in one step.
  void place(FontRecord record);
  // Clearing a free bank changes nothing; an owned one is refused (111).
  int32_t clear(uint16_t bank, FontRecord* removed = nullptr);
  // Drops every font for which `drop` is true.
  void removeIf(const std::function<bool(const FontRecord&)>& drop);

 private:
  void reindex();
  std::vector<FontRecord>::iterator find(uint16_t bank);

  std::vector<FontRecord> fonts_;
  std::vector<FontRecord> pending_;
  std::vector<FontRecord> unloads_;
  std::vector<FontRecord> forgotten_;
  std::string unknownKeys_;
  int64_t deviceFree_ = -1;
  // The owning bank of every bank, so that queries need no search.
  std::array<uint16_t, kLastBank + 1> owners_;
};

// The banks a font loaded into `bank` occupies, given its preset banks.
std::vector<uint16_t> occupiedBanks(uint16_t bank, const std::vector<uint16_t>& presetBanks);

}  // namespace sfman
