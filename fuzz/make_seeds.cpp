// Writes the fuzz targets' seed corpora: make_seeds <corpus folder>.
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "manager/store/bank_state.h"
#include "manager/store/store_format.h"
#include "testing/soundfont_builder.h"

namespace {

// The folder may already exist from an earlier call; mkdir then fails and the file is written all
// the same. Binary mode keeps the bytes as given.
void write(const std::string& folder, const std::string& name, const std::string& bytes) {
  mkdir(folder.c_str(), 0755);
  std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
}

std::string text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string root = argv[1];
  // mkdir makes one level only, so the root has to stand before write makes a folder below it, and
  // the root's own parent must already exist.
  mkdir(root.c_str(), 0755);

  bankvox::testing::SoundFontFixture plain;
  bankvox::testing::SoundFontFixture banks;
  banks.presetBanks = {0, 8, 9, 128};
  banks.sample24Bytes = 32;
  banks.name = "Seed";
  write(root + "/fuzz_soundfont", "plain.sf2", text(buildSoundFont(plain)));
  write(root + "/fuzz_soundfont", "banks.sf2", text(buildSoundFont(banks)));
  // Odd sizes without their pad bytes, as some SF3 writers leave them.
  bankvox::testing::SoundFontFixture odd;
  odd.sampleBytes = 1001;
  odd.padOddChunks = false;
  odd.name = "Odds";
  odd.oddSizedName = true;
  write(root + "/fuzz_soundfont", "odd.sf2", text(buildSoundFont(odd)));
  // Compressed samples: Ogg pages in smpl.
  bankvox::testing::SoundFontFixture sf3;
  sf3.versionMajor = 3;
  sf3.oggSamples = {1000, 70000};
  sf3.padOddChunks = false;
  write(root + "/fuzz_soundfont", "pages.sf3", text(buildSoundFont(sf3)));
  // Compressed samples in a file that says version 2: a shape that crashes
  // a synth; sm24 after an odd smpl without its pad byte.
  bankvox::testing::SoundFontFixture crash = sf3;
  // The copy keeps the Ogg samples and the unpadded chunks of sf3; only the version differs.
  crash.versionMajor = 2;
  write(root + "/fuzz_soundfont", "crash.sf2", text(buildSoundFont(crash)));
  bankvox::testing::SoundFontFixture sm24 = odd;
  // The copy keeps the 1001 sample bytes and padOddChunks off, which make the odd smpl that sm24
  // follows.
  sm24.sample24Bytes = 32;
  write(root + "/fuzz_soundfont", "sm24.sf2", text(buildSoundFont(sm24)));

  // Made by count, because a "\0" literal added to a string counts as empty. The command line
  // target splits at these bytes, so the "load" seed becomes bankvox, 3, piano.
  const std::string nul(1, '\0');
  write(root + "/fuzz_command_line", "load", "3" + nul + "piano");
  // No NUL after the last argument: the target adds the rest itself, and one more NUL would add an
  // empty argument.
  write(root + "/fuzz_command_line", "options",
        "-v" + nul + "-debug" + nul + "-n" + nul + "1" + nul + "-c" + nul + "5" + nul + "-L");
  write(root + "/fuzz_command_line", "batch",
        "-distm" + nul + "c:\\m\\song" + nul + "-fx" + nul + "a" + nul + "b" + nul + "c");

  sfman::BankState state;
  sfman::FontRecord font;
  font.bank = 1;
  font.path = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
  font.name = "Fluid R3 GM";
  font.sampleBytes = 148196112;
  font.banks = {1, 9, 10, 17};
  state.place(font);
  // The same record is changed and placed again, so path, name and sampleBytes carry over. Bank 20
  // lies outside the first font's 1, 9, 10 and 17.
  font.bank = 20;
  font.banks = {20};
  font.fontId = 3;
  state.place(font);
  write(root + "/fuzz_bank_store", "two.json", sfman::encodeState(state));
  // Every field and side list our writer writes, exact twins included.
  font.bank = 40;
  font.banks = {40, 41};
  // 0xFC alone is no UTF-8, and the quotes and the backslash need escapes in JSON; the name below
  // holds the same letter as well-formed UTF-8.
  font.path = "/sf/Fl\xfcgel \"q\" \\b.sf2";
  font.name = "Fl\xc3\xbcgel";
  font.onDemand = true;
  font.pendingUntil = 1765000000123;
  state.addPending(font);
  state.addUnload(font);
  // Set after the pending and unload calls, so only the forgotten record is given a reason.
  font.forgottenBecause = "gone \xe9";
  state.addForgotten(font);
  write(root + "/fuzz_bank_store", "rich.json", sfman::encodeState(state));
  write(root + "/fuzz_bank_store", "empty.json", sfman::encodeState(sfman::BankState{}));
  // Kept values nested to the reader's bound, and one level past it.
  for (const size_t depth : {256, 257})
    write(root + "/fuzz_bank_store", "nested" + std::to_string(depth) + ".json",
          "{\"format\":1,\"x\":" + std::string(depth, '[') + std::string(depth, ']') +
              ",\"fonts\":[]}\n");

  write(root + "/fuzz_devices_file", "two.toml",
        "[[device]]\nname = \"Piano\"\nmemory = \"64M\"\n\n[[device]]\ntype = \"fluidsynth\"\n"
        "host = \"127.0.0.1\"\nport = 9800\ntimeout = 2.5\nconnect-timeout = 1\n");
  write(root + "/fuzz_devices_file", "virtual.toml",
        "[[device]]\ntype = \"virtual\"\nstore = \"/tmp/s.json\"\n");

  write(root + "/fuzz_fluid_replies", "fonts", "ID  Name\n 2  /sf/b.sf2\n 1  /sf/a.sf2\n");
  write(root + "/fuzz_fluid_replies", "load", "loaded SoundFont has ID 7\n");
  write(root + "/fuzz_fluid_replies", "inst",
        "005-000 Piano 1\n005-001 Piano 2\n133-048 Orchestra\n");

  write(root + "/fuzz_batch_lines", "plain", "/sf/My Piano.sf2");
  // Holds characters that cmd.exe treats as special, with a single % that the target expects
  // doubled in the batch lines.
  write(root + "/fuzz_batch_lines", "operators", "c:\\m & n\\100% (x)^.sf2");
  return 0;
}
