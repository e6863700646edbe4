// What a bank plays: the preset listing for a person and the listing for
// scripts, from our library's devices and from a manager that lists none.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/tab_fields.h"
#include "manager/store/bank_state.h"
#include "manager/store/store_format.h"
#include "testing/bankvox_run.h"
#include "testing/in_process_run.h"
#include "testing/soundfont_builder.h"

namespace bankvox {
namespace {

using testing::InProcessRun;
using testing::ProcessResult;
using testing::RealRun;
using testing::SoundFontFixture;

// Two presets at one bank and program (the second never plays), a melodic
// bank above the font's own and a drum kit.
SoundFontFixture kitFixture() {
  SoundFontFixture f;
  f.name = "Kit";
  f.presetBanks = {0, 0, 8, 128, 0};
  f.presetNames = {"Grand", "Bright", "Bell", "Standard", "Twin"};
  f.presetPrograms = {0, 1, 4, 0, 1};
  return f;
}

const std::string kKitListing =
    "[  2] Kit: banks 2 to 10, drum kits in bank 130\n"
    "      2-000 Grand\n"
    "      2-001 Bright\n"
    "      2-001 Twin  (hidden by an earlier preset of its own font)\n"
    "     10-004 Bell\n"
    "    130-000 Standard  (drum kit: bank select 2 on the percussion channel)\n";

TEST(Presets, EachPresetAtTheBankAndProgramAPlayerSelectsAndTheBanksErrorsNamed) {
  RealRun run;
  run.config("[[device]]\n");
  const std::string kit = run.dir().file("kit.sf2");
  testing::writeSoundFont(kit, kitFixture());
  SoundFontFixture lone;
  lone.name = "Lone";
  lone.presetNames = {"Only"};
  lone.presetPrograms = {7};
  const std::string lonePath = run.dir().file("lone.sf2");
  testing::writeSoundFont(lonePath, lone);
  ASSERT_EQ(runInProcess(run, {"-nt", "2", kit}).exitStatus, 0);
  ASSERT_EQ(runInProcess(run, {"-nt", "20", lonePath}).exitStatus, 0);

  EXPECT_EQ(runInProcess(run, {"-nt", "-pb", "2"}).out, kKitListing);
  const ProcessResult all = runInProcess(run, {"-nt", "-p", "-v"});
  EXPECT_EQ(all.out, "Verbose mode on\nSoundFont Manager Initialized OK\nListing presets\n" +
                         kKitListing + "[ 20] Lone: bank 20\n     20-007 Only\nDevice closed\n");
  struct Case {
    const char* bank;
    const char* error;
  } cases[] = {
      {"128", "Error: Bank number out of range. The banknumber specified is 128, it should be in "
              "the range [0..127]\n"},
      {"x1", "Error: Bank number out of range. The banknumber specified is x1, it should be in "
             "the range [0..127]\n"},
      {"7", "Error: Bank number 7 is not in use\n"},
      {"10", "Error: Bank number 10 is owned by bank 2\n"},
  };
  for (const Case& c : cases) {
    const ProcessResult refused = runInProcess(run, {"-nt", "-pb", c.bank});
    EXPECT_EQ(refused.out, c.error) << c.bank;
    EXPECT_EQ(refused.exitStatus, 1) << c.bank;
  }
}

// A list longer than the first buffer the program offers our library
// comes whole, through the second.
TEST(Presets, AListLongerThanTheFirstBufferComesWhole) {
  RealRun run;
  run.config("[[device]]\n");
  SoundFontFixture f;
  f.presetBanks = std::vector<uint16_t>(6000, 0);
  const std::string path = run.dir().file("many.sf2");
  testing::writeSoundFont(path, f);
  ASSERT_EQ(runInProcess(run, {"-nt", "1", path}).exitStatus, 0);
  const ProcessResult listed = runInProcess(run, {"-nt", "-s", "-pb", "1"});
  ASSERT_GT(listed.out.size(), size_t{1} << 16);
  EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 6001);
  EXPECT_NE(listed.out.find("\t1\t1\t111\tmelodic\tan earlier preset of its own font\tPreset "
                            "5999\n"),
            std::string::npos);
}

// A manager without the preset export (a card's own): the bank's file is
// read where it can be, and a line says so where it cannot.
TEST(Presets, AManagerThatListsNoneHasTheBanksFileRead) {
  InProcessRun run;
  const std::string kit = run.dir().file("kit.sf2");
  testing::writeSoundFont(kit, kitFixture());
  testing::writeFile(run.dir().file("broken.sf2"), "RIFF");
  run.scenario("bank 2\nname 2 Kit\nfile 2 " + kit + "\nbank 4\nname 4 Gone\nfile 4 " +
               run.dir().file("gone.sf2") + "\nbank 5\nname 5 Broken\nfile 5 " +
               run.dir().file("broken.sf2") + "\nbank 6\nname 6 Rom\nfile-result 6 107\n");
  const ProcessResult listed = run.run({"-nt", "-p"});
  EXPECT_EQ(listed.out,
            kKitListing +
                "[  4] Gone: the device's manager lists no presets, and the bank's file cannot "
                "be read\n"
                "[  5] Broken: the device's manager lists no presets, and the bank's file does "
                "not read as a SoundFont\n"
                "[  6] Rom: the device's manager lists no presets, nor the bank's file\n");
  EXPECT_EQ(listed.exitStatus, 0);
}

std::vector<std::vector<std::string>> records(const std::string& text) {
  std::vector<std::vector<std::string>> all;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    EXPECT_NE(end, std::string::npos);
    std::vector<std::string> fields;
    EXPECT_TRUE(splitRecord(std::string_view(text).substr(at, end - at), fields));
    all.push_back(fields);
    at = end + 1;
  }
  return all;
}

// Every byte of a name, a path and a preset name comes back from the
// records as the store and the font hold it: bytes that are not UTF-8,
// backslashes, quotes, and in preset names tabs and line ends.
TEST(ScriptListing, EveryByteOfANameAndAPathComesBack) {
  RealRun run;
  run.config("[[device]]\n");
  const std::vector<std::string> files = {"plain.sf2", "caf\xE9 \xFF\xFE.sf2",
                                          "back\\slash \"quoted\" 'single'.sf2",
                                          "-dash $(x) `y` %PATH%.sf2"};
  const std::vector<std::string> presetNames = {"tab\there", "line\nend", "back\\slash",
                                                "\xFF\x80 raw", "cr\rhere"};
  for (size_t i = 0; i < files.size(); ++i) {
    SoundFontFixture f;
    f.withName = i % 2 == 0;
    f.name = i == 0 ? "Back\\slash \xC3\xA9t\xC3\xA9" : "Bytes \xE9\xFF";
    f.presetBanks = std::vector<uint16_t>(presetNames.size(), 0);
    f.presetNames = presetNames;
    f.presetPrograms = {0, 1, 2, 3, 4};
    const std::string path = run.dir().file(files[i]);
    testing::writeSoundFont(path, f);
    ASSERT_EQ(runInProcess(run, {"-nt", std::to_string(10 * i + 1), path}).exitStatus, 0) << i;
  }
  sfman::BankState state;
  std::string why;
  ASSERT_TRUE(sfman::decodeState(testing::readFile(run.store()), state, why)) << why;

  const ProcessResult listed = runInProcess(run, {"-nt", "-s", "-p"});
  ASSERT_EQ(listed.exitStatus, 0) << listed.err;
  size_t font = 0, preset = 0;
  for (const auto& record : records(listed.out)) {
    if (record.at(0) == "bank") {
      ASSERT_EQ(record.size(), 8u);
      ASSERT_LT(font, state.fonts().size());
      const sfman::FontRecord& stored = state.fonts()[font++];
      EXPECT_EQ(record[1], "0");
      EXPECT_EQ(record[2], std::to_string(stored.bank));
      EXPECT_EQ(record[3] + " " + record[4], record[2] + " " + record[2]);
      EXPECT_EQ(record[5], stored.name);
      EXPECT_EQ(record[6], stored.path);
      EXPECT_EQ(record[7], "");
      preset = 0;
      continue;
    }
    ASSERT_EQ(record.size(), 8u);
    EXPECT_EQ(record[0], "preset");
    EXPECT_EQ(record[4], std::to_string(preset));
    EXPECT_EQ(record[5], "melodic");
    EXPECT_EQ(record[6], "");
    EXPECT_EQ(record[7], presetNames.at(preset++));
  }
  EXPECT_EQ(font, files.size());
  // Without -p, the banks alone.
  EXPECT_EQ(records(runInProcess(run, {"-nt", "-s"}).out).size(), files.size());
}

}  // namespace
}  // namespace bankvox
