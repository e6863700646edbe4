// The bank store against an adversary on the same machine: planted links,
// folders that others own or can write, a lock file deleted under
// concurrent writers, a clear-all racing a load, and texts too long to
// come back whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "manager/store/bank_state.h"
#include "manager/virtual/virtual_device.h"
#include "testing/bankvox_run.h"
#include "testing/soundfont_builder.h"

namespace sfman {
namespace {

using bankvox::testing::ProcessResult;
using bankvox::testing::readFile;
using bankvox::testing::RealRun;
using bankvox::testing::SoundFontFixture;
using bankvox::testing::spawnProcess;
using bankvox::testing::waitProcess;
using bankvox::testing::writeFile;
using bankvox::testing::writeSoundFont;

BankState stored(const std::string& path) {
  BankState state;
  std::string why;
  EXPECT_TRUE(decodeState(readFile(path), state, why)) << why;
  return state;
}

TEST(StoreSafety, PlantedLinksAreNeverFollowed) {
  RealRun run;
  writeSoundFont(run.dir().file("a.sf2"), SoundFontFixture{});
  ASSERT_EQ(run.run({"-nt", "1", "a"}).exitStatus, 0);
  const std::string victim = run.dir().file("victim");
  writeFile(victim, "precious");
  const std::string store = run.store();

  // The temporary file's old fixed name leads nowhere now.
  ASSERT_EQ(symlink(victim.c_str(), (store + ".new").c_str()), 0);
  EXPECT_EQ(run.run({"-nt", "2", "a"}).exitStatus, 0);
  EXPECT_EQ(readFile(victim), "precious");
  EXPECT_EQ(stored(store).fonts().size(), 2u);

  for (const char* file : {".lock", ".open"}) {
    unlink((store + file).c_str());
    ASSERT_EQ(symlink(victim.c_str(), (store + file).c_str()), 0);
    const ProcessResult result = run.run({"-nt", "3", "a"});
    EXPECT_NE(result.exitStatus, 0) << file;
    EXPECT_NE(result.err.find(store + file + ": a link, never followed"), std::string::npos)
        << result.err;
    EXPECT_EQ(readFile(victim), "precious") << file;
    unlink((store + file).c_str());
  }
  EXPECT_EQ(stored(store).fonts().size(), 2u);
}

TEST(StoreSafety, AFolderOthersCanWriteOrOwnIsRefused) {
  RealRun run;
  writeSoundFont(run.dir().file("a.sf2"), SoundFontFixture{});
  ASSERT_EQ(run.run({"-nt", "1", "a"}).exitStatus, 0);
  const std::string folder = run.dir().file("state/sfman");
  const std::string before = readFile(run.store());
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  ProcessResult result = run.run({"-nt", "2", "a", "-l"});
  EXPECT_EQ(result.out, "Error trying to open SoundFont device number 0. Device Invalid\n");
  EXPECT_EQ(result.err, "sfman: " + run.store() + ": folder " + folder +
                            " can be written by others; the device will not open and the file "
                            "is kept\n");
  EXPECT_EQ(readFile(run.store()), before);
  ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
  if (geteuid() == 0) {  // only root can give a folder away
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    result = run.run({"-nt", "2", "a"});
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_NE(result.err.find("belongs to another user"), std::string::npos) << result.err;
    EXPECT_EQ(readFile(run.store()), before);
  }
}

TEST(StoreSafety, DeletingTheLockFileLetsNoTwoWritersIn) {
  RealRun run;
  writeSoundFont(run.dir().file("a.sf2"), SoundFontFixture{});
  ASSERT_EQ(run.run({"-nt", "127", "a"}).exitStatus, 0);
  std::atomic<bool> done{false};
  std::thread vandal([&] {
    while (!done) {
      unlink((run.store() + ".lock").c_str());
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::vector<std::pair<int, int>> runs;  // bank, pid
  for (int bank = 1; bank <= 48; ++bank)
    runs.emplace_back(bank, spawnProcess(run.argv({"-nt", std::to_string(bank), "a"}), run.options()));
  std::vector<int> landed;
  for (const auto& [bank, pid] : runs)
    if (waitProcess(pid) == 0) landed.push_back(bank);
  done = true;
  vandal.join();
  const BankState state = stored(run.store());
  EXPECT_EQ(landed.size(), 48u);
  for (const int bank : landed) EXPECT_EQ(state.owner(static_cast<uint16_t>(bank)), bank);
  EXPECT_EQ(state.fonts().size(), landed.size() + 1);
}

TEST(StoreSafety, ClearAllActsOnTheStateAsItIsAtEachStep) {
  RealRun run;
  writeSoundFont(run.dir().file("a.sf2"), SoundFontFixture{});
  SoundFontFixture wide;
  wide.presetBanks = {0, 1};
  writeSoundFont(run.dir().file("wide.sf2"), wide);
  VirtualSettings settings;
  settings.store = run.dir().file("store.json");
  VirtualDevice clearing(settings), loading(settings);
  for (const uint16_t bank : {5, 6})
    ASSERT_EQ(loading.load(bank, run.dir().file("a.sf2")), 0);
  ASSERT_EQ(clearing.open(), 0);  // sees 5 and 6 as banks of their own
  // Meanwhile bank 6 becomes part of the font in bank 5.
  ASSERT_EQ(loading.clear(6), 0);
  ASSERT_EQ(loading.load(5, run.dir().file("wide.sf2")), 0);
  EXPECT_EQ(clearing.clear(6), 0);  // no longer its own bank: skipped
  EXPECT_EQ(stored(settings.store).owner(6), 5);
  EXPECT_EQ(clearing.clear(5), 0);
  EXPECT_TRUE(stored(settings.store).fonts().empty());
  clearing.close();
}

TEST(StoreSafety, APathTooLongToComeBackWholeIsNeverACutText) {
  RealRun run;
  writeSoundFont(run.dir().file("a.sf2"), SoundFontFixture{});
  ASSERT_EQ(run.run({"-nt", "2", "a"}).exitStatus, 0);
  // A font recorded with a 1,239-byte path, as a server may report one.
  BankState state = stored(run.store());
  FontRecord font = state.fonts()[0];
  font.bank = 7;
  font.banks = {7};
  font.path = "/" + std::string(1238, 'p');
  state.place(font);
  writeFile(run.store(), encodeState(state));
  ProcessResult result = run.run({"-nt", "-L"});
  // The listing shows the bank by its name alone; only the library's line
  // says why the file is missing.
  EXPECT_EQ(result.out, "[  2] Fixture Font (" + run.dir().file("a.sf2") +
                            ")\n[  7] Fixture Font\n");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.err.find("do not fit"), std::string::npos) << result.err;
  result = run.run({"-nt", "-d", "setup"});
  EXPECT_EQ(result.out, "Error creating .bat file. Pathname Invalid\n");
  EXPECT_EQ(result.exitStatus, 1);
  // Such a path, or one with a control byte, is not taken at load either.
  for (const std::string& path : {"/" + std::string(1100, 'q'), run.dir().file("a\tb.sf2")}) {
    writeSoundFont(path.size() < 200 ? path : run.dir().file("x.sf2"), SoundFontFixture{});
    result = run.run({"-nt", "9", path});
    EXPECT_EQ(result.exitStatus, 1) << result.out;
  }
}

}  // namespace
}  // namespace sfman
