// A stand-in for a SoundFont card's wavetable synth, preloaded over the
// alsa-lib calls that reach it (snd_hwdep_open, snd_hwdep_info and its
// helpers, snd_hwdep_ioctl, snd_hwdep_close): a program that drives the
// card through them, the peer's loader or ours, drives this instead. It
// keeps what the kernel keeps for such a card, in a file, so that the card
// outlives each process as a card does: one list of fonts with a lock
// point, and the sample memory they take. Every patch record it is given
// is appended to a log, one line each, for tests to compare.
//
//   EMUX_CARD_STATE   the card's file (required)
//   EMUX_CARD_MEMORY  its sample memory in bytes, for a card that has no
//                     file yet (32 MB when not set)
//   EMUX_CARD_OVERHEAD bytes each sample takes beyond its words, as a
//                     driver's memory blocks take (0 when not set)
//   EMUX_CARD_LOG     where the records go (none when not set); a sample's
//                     words are logged as their FNV-1a hash
#include <sys/ioctl.h>
#include <sound/asound.h>
#include <sound/sfnt_info.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One font on the card: its samples' memory, its voices, and whether a
// removal of the last samples keeps it.
struct Font {
  std::string name;
  bool locked = false;
  std::vector<int> samples;  // sample ids
  uint64_t bytes = 0;
  int voices = 0;
};

struct Card {
  uint64_t memory = 32u << 20;
  std::vector<Font> fonts;
  bool patchOpen = false;

  uint64_t used() const {
    uint64_t total = 0;
    for (const Font& font : fonts) total += font.bytes;
    return total;
  }
};

const char* setting(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// The card's file: "memory N", then "font locked bytes voices name" and a
// "samples id..." line under each.
bool readCard(Card& card) {
  const char* path = setting("EMUX_CARD_STATE");
  if (!path) return false;
  card = Card{};
  if (const char* memory = setting("EMUX_CARD_MEMORY"))
    card.memory = std::strtoull(memory, nullptr, 10);
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (key == "memory") {
      fields >> card.memory;
    } else if (key == "font") {
      Font font;
      int locked = 0;
      fields >> locked >> font.bytes >> font.voices;
      font.locked = locked != 0;
      std::getline(fields, font.name);
      if (!font.name.empty() && font.name[0] == ' ') font.name.erase(0, 1);
      card.fonts.push_back(font);
    } else if (key == "samples" && !card.fonts.empty()) {
      for (int id; fields >> id;) card.fonts.back().samples.push_back(id);
    } else if (key == "open") {
      card.patchOpen = true;
    }
  }
  return true;
}

// Written whole and renamed over the old file: a process killed mid-write
// leaves the card as it was before the record.
void writeCard(const Card& card) {
  const char* path = setting("EMUX_CARD_STATE");
  if (!path) return;
  const std::string fresh = std::string(path) + ".new";
  {
    std::ofstream out(fresh, std::ios::trunc);
    out << "memory " << card.memory << "\n";
    if (card.patchOpen) out << "open\n";
    for (const Font& font : card.fonts) {
      out << "font " << (font.locked ? 1 : 0) << " " << font.bytes << " " << font.voices << " "
          << font.name << "\n";
      if (font.samples.empty()) continue;
      out << "samples";
      for (const int id : font.samples) out << " " << id;
      out << "\n";
    }
  }
  std::rename(fresh.c_str(), path);
}

uint64_t fnv1a(const unsigned char* data, size_t length) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < length; ++i) hash = (hash ^ data[i]) * 0x100000001b3ull;
  return hash;
}

// `length` bytes of the record as hex, and the hash of `hashed` more.
void logRecord(const char* kind, const soundfont_patch_info& patch, const unsigned char* data,
               size_t length, size_t hashed = 0) {
  const char* path = setting("EMUX_CARD_LOG");
  if (!path) return;
  std::FILE* log = std::fopen(path, "a");
  if (!log) return;
  std::fprintf(log, "%s optarg=%d len=%d", kind, patch.optarg, patch.len);
  if (length) std::fputc(' ', log);
  for (size_t i = 0; i < length; ++i) std::fprintf(log, "%02x", data[i]);
  if (hashed)
    std::fprintf(log, " words=%016llx",
                 static_cast<unsigned long long>(fnv1a(data + length, hashed)));
  std::fputc('\n', log);
  std::fclose(log);
}

int openPatch(Card& card, const unsigned char* data, size_t length) {
  if (card.patchOpen || length < sizeof(soundfont_open_parm)) return -EBUSY;
  soundfont_open_parm parm;
  std::memcpy(&parm, data, sizeof parm);
  Font font;
  font.locked = (parm.type & SNDRV_SFNT_PAT_LOCKED) != 0;
  font.name.assign(parm.name, strnlen(parm.name, sizeof parm.name));
  card.fonts.push_back(font);
  card.patchOpen = true;
  return 0;
}

int loadData(Card& card, const unsigned char* data, size_t length) {
  if (!card.patchOpen || length < sizeof(soundfont_sample_info)) return -EINVAL;
  soundfont_sample_info info;
  std::memcpy(&info, data, sizeof info);
  if (info.size < 0) return -EINVAL;
  const uint64_t bytes =
      static_cast<uint64_t>(info.size) * ((info.mode_flags & SNDRV_SFNT_SAMPLE_8BITS) ? 1 : 2);
  if (length - sizeof info < bytes) return -EINVAL;
  // What was sent before stays on the card, as on a card that runs out.
  const char* overhead = setting("EMUX_CARD_OVERHEAD");
  const uint64_t taken = bytes + (overhead ? std::strtoull(overhead, nullptr, 10) : 0);
  if (taken > card.memory - std::min(card.memory, card.used())) return -ENOSPC;
  card.fonts.back().bytes += taken;
  card.fonts.back().samples.push_back(info.sample);
  return 0;
}

int loadInfo(Card& card, const unsigned char* data, size_t length) {
  if (!card.patchOpen || length < sizeof(soundfont_voice_rec_hdr)) return -EINVAL;
  soundfont_voice_rec_hdr header;
  std::memcpy(&header, data, sizeof header);
  const size_t voices = header.nvoices < 0 ? 0 : static_cast<size_t>(header.nvoices);
  if (length - sizeof header < voices * sizeof(soundfont_voice_info)) return -EINVAL;
  card.fonts.back().voices += static_cast<int>(voices);
  return 0;
}

// A sample the open font holds already is not sent again.
int probeData(const Card& card, int sample) {
  if (!card.patchOpen) return -EINVAL;
  for (const int id : card.fonts.back().samples)
    if (id == sample) return 0;
  return -ENOENT;
}

int loadPatch(Card& card, const unsigned char* record) {
  soundfont_patch_info patch;
  std::memcpy(&patch, record, sizeof patch);
  if (patch.key != SNDRV_OSS_SOUNDFONT_PATCH || patch.len < 0) return -EINVAL;
  const unsigned char* data = record + sizeof patch;
  const size_t length = static_cast<size_t>(patch.len);
  switch (patch.type) {
    case SNDRV_SFNT_OPEN_PATCH:
      logRecord("OPEN_PATCH", patch, data, length);
      return openPatch(card, data, length);
    case SNDRV_SFNT_CLOSE_PATCH:
      logRecord("CLOSE_PATCH", patch, nullptr, 0);
      if (!card.patchOpen) return -EINVAL;
      card.patchOpen = false;
      return 0;
    case SNDRV_SFNT_LOAD_DATA:
      // The sample's header, and its words' hash: the log stays small.
      logRecord("LOAD_DATA", patch, data, std::min(length, sizeof(soundfont_sample_info)),
                length - std::min(length, sizeof(soundfont_sample_info)));
      return loadData(card, data, length);
    case SNDRV_SFNT_LOAD_INFO:
      logRecord("LOAD_INFO", patch, data, length);
      return loadInfo(card, data, length);
    case SNDRV_SFNT_PROBE_DATA:
      logRecord("PROBE_DATA", patch, nullptr, 0);
      return probeData(card, patch.optarg);
    default:
      logRecord("OTHER", patch, data, length);
      return -EINVAL;
  }
}

// Everything loaded after the last locked font goes.
void removeLast(Card& card) {
  size_t keep = 0;
  for (size_t f = 0; f < card.fonts.size(); ++f)
    if (card.fonts[f].locked) keep = f + 1;
  card.fonts.resize(keep);
  card.patchOpen = false;
}

// The card as the process that has it open sees it: the device is opened
// exclusively, so it is read at the open and written at each change.
struct Handle {
  Card card;
};

// What snd_hwdep_info fills: the callers size it by snd_hwdep_info_sizeof.
struct HwdepInfo {
  char name[80];
};

}  // namespace

extern "C" {

int snd_hwdep_open(void** hwdep, const char* name, int /*mode*/) {
  // The card's wavetable is its third hardware device, as on such cards.
  if (!hwdep || !name || std::strcmp(name, "hw:0,2") != 0) return -ENODEV;
  auto* handle = new Handle;
  if (!readCard(handle->card)) {
    delete handle;
    return -ENODEV;
  }
  *hwdep = handle;
  return 0;
}

int snd_hwdep_close(void* hwdep) {
  delete static_cast<Handle*>(hwdep);
  return 0;
}

size_t snd_hwdep_info_sizeof() { return sizeof(HwdepInfo); }

int snd_hwdep_info_malloc(void** info) {
  *info = std::calloc(1, sizeof(HwdepInfo));
  return *info ? 0 : -ENOMEM;
}

void snd_hwdep_info_free(void* info) { std::free(info); }

int snd_hwdep_info(void* /*hwdep*/, void* info) {
  HwdepInfo record{};
  std::snprintf(record.name, sizeof record.name, "%s", SNDRV_EMUX_HWDEP_NAME);
  std::memcpy(info, &record, sizeof record);
  return 0;
}

const char* snd_hwdep_info_get_name(const void* info) {
  return static_cast<const HwdepInfo*>(info)->name;
}

int snd_hwdep_ioctl(void* hwdep, unsigned int request, void* arg) {
  if (!hwdep) return -EBADF;
  Card& card = static_cast<Handle*>(hwdep)->card;
  int result = 0;
  switch (request) {
    case SNDRV_EMUX_IOCTL_VERSION:
      *static_cast<unsigned int*>(arg) = SNDRV_EMUX_VERSION;
      return 0;
    case SNDRV_EMUX_IOCTL_MEM_AVAIL:
      *static_cast<int*>(arg) = static_cast<int>(card.memory - std::min(card.memory, card.used()));
      return 0;
    case SNDRV_EMUX_IOCTL_MISC_MODE:
      return 0;
    case SNDRV_EMUX_IOCTL_RESET_SAMPLES:
      card.fonts.clear();
      card.patchOpen = false;
      break;
    case SNDRV_EMUX_IOCTL_REMOVE_LAST_SAMPLES:
      removeLast(card);
      break;
    case SNDRV_EMUX_IOCTL_LOAD_PATCH:
      result = loadPatch(card, static_cast<const unsigned char*>(arg));
      break;
    default:
      return -EINVAL;
  }
  writeCard(card);
  return result;
}

}  // extern "C"
