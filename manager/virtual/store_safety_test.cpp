// The bank store against an adversary on the same machine: planted links,
// folders that others own or can write, a lock file deleted under
// concurrent writers, a clear-all racing a load, and texts too long to
// come back whole.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <numeric>
#include <filesystem>
#include <chrono>
#include <thread>

#include "manager/store/bank_state.h"
#include "manager/store/store_format.h"
#include "manager/store/bank_store.h"
#include "manager/platform/store_folder.h"
#include "manager/virtual/virtual_device.h"
#include "testing/bankvox_run.h"
#include "testing/in_process_run.h"
#include "testing/soundfont_builder.h"
#include "testing/temp_dir.h"
#include "testing/wait_for.h"

namespace sfman {
namespace {

using bankvox::testing::ProcessResult;
using bankvox::testing::readFile;
using bankvox::testing::RealRun;
using bankvox::testing::runInProcess;
using bankvox::testing::SoundFontFixture;
using bankvox::testing::spawnProcess;
using bankvox::testing::waitProcess;
using bankvox::testing::writeFile;
using bankvox::testing::writeSoundFont;

// Runs that contend for the store wait as long as they need to: these tests
// are about what lands, not about the deadline.
const std::string kPatientDevice = "[[device]]\ntimeout = 600\n";

BankState stored(const std::string& path) {
  BankState state;
  std::string why;
  EXPECT_TRUE(decodeState(readFile(path), state, why)) << why;
  return state;
}

TEST(StoreSafety, PlantedLinksAreNeverFollowed) {
  RealRun run;
  writeSoundFont(run.dir().file("a.sf2"), SoundFontFixture{});
  ASSERT_EQ(runInProcess(run, {"-nt", "1", "a"}).exitStatus, 0);
  const std::string victim = run.dir().file("victim");
  writeFile(victim, "precious");
  const std::string store = run.store();

  // A link in the store's own place is neither read nor replaced: the
  // device stays shut until the user looks.
  ASSERT_EQ(rename(store.c_str(), (store + ".kept").c_str()), 0);
  ASSERT_EQ(symlink(victim.c_str(), store.c_str()), 0);
  ProcessResult refused = runInProcess(run, {"-nt", "2", "a"});
  EXPECT_EQ(refused.exitStatus, 3);
  EXPECT_NE(refused.err.find(store + ": a link, never followed; the device will not open"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(readFile(victim), "precious");
  struct stat link;
  ASSERT_EQ(lstat(store.c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  ASSERT_EQ(rename((store + ".kept").c_str(), store.c_str()), 0);
  EXPECT_EQ(runInProcess(run, {"-nt", "2", "a"}).exitStatus, 0);
  EXPECT_EQ(stored(store).fonts().size(), 2u);

  for (const char* file : {".lock", ".open"}) {
    unlink((store + file).c_str());
    ASSERT_EQ(symlink(victim.c_str(), (store + file).c_str()), 0);
    const ProcessResult result = runInProcess(run, {"-nt", "3", "a"});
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
  ASSERT_EQ(runInProcess(run, {"-nt", "1", "a"}).exitStatus, 0);
  const std::string folder = run.dir().file("state/sfman");
  const std::string before = readFile(run.store());
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  ProcessResult result = runInProcess(run, {"-nt", "2", "a", "-l"});
  EXPECT_EQ(result.out, "Error trying to open SoundFont device number 0. Device Invalid\n");
  EXPECT_EQ(result.err, "sfman: " + run.store() + ": folder " + folder +
                            " can be written by others; the device will not open and the file "
                            "is kept\n");
  EXPECT_EQ(readFile(run.store()), before);
  ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
  if (geteuid() == 0) {  // only root can give a folder away
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    result = runInProcess(run, {"-nt", "2", "a"});
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_NE(result.err.find("belongs to another user"), std::string::npos) << result.err;
    EXPECT_EQ(readFile(run.store()), before);
  }
}

TEST(StoreSafety, DeletingTheLockFileLetsNoTwoWritersIn) {
  RealRun run;
  run.config(kPatientDevice);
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
    runs.emplace_back(bank,
                      spawnProcess(run.argv({"-nt", std::to_string(bank), "a"}), run.options()));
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
  DeviceSettings settings;
  const std::string store = run.dir().file("store.json");
  settings.strings["store"] = store;
  SettingsError error;
  const std::unique_ptr<Device> clearing = makeVirtualDevice(settings, error);
  const std::unique_ptr<Device> loading = makeVirtualDevice(settings, error);
  ASSERT_TRUE(clearing && loading) << error.message;
  for (const uint16_t bank : {uint16_t{5}, uint16_t{6}})
    ASSERT_EQ(loading->load(bank, run.dir().file("a.sf2")), 0);
  ASSERT_EQ(clearing->open(), 0);  // sees 5 and 6 as banks of their own
  // Meanwhile bank 6 becomes part of the font in bank 5.
  ASSERT_EQ(loading->clear(6), 0);
  ASSERT_EQ(loading->load(5, run.dir().file("wide.sf2")), 0);
  EXPECT_EQ(clearing->clear(6), 0);  // no longer its own bank: skipped
  EXPECT_EQ(stored(store).owner(6), 5);
  EXPECT_EQ(clearing->clear(5), 0);
  EXPECT_TRUE(stored(store).fonts().empty());
  clearing->close();
}

TEST(StoreSafety, APathTooLongToComeBackWholeIsNeverACutText) {
  RealRun run;
  writeSoundFont(run.dir().file("a.sf2"), SoundFontFixture{});
  ASSERT_EQ(runInProcess(run, {"-nt", "2", "a"}).exitStatus, 0);
  // A font recorded with a 1,239-byte path, as a server may report one.
  BankState state = stored(run.store());
  FontRecord font = state.fonts()[0];
  font.bank = 7;
  font.banks = {7};
  font.path = "/" + std::string(1238, 'p');
  state.place(font);
  writeFile(run.store(), encodeState(state));
  ProcessResult result = runInProcess(run, {"-nt", "-L"});
  // The listing shows the bank by its name alone; only the library's line
  // says why the file is missing.
  EXPECT_EQ(result.out,
            "[  2] Fixture Font (" + run.dir().file("a.sf2") + ")\n[  7] Fixture Font\n");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.err.find("do not fit"), std::string::npos) << result.err;
  result = runInProcess(run, {"-nt", "-d", "setup"});
  EXPECT_EQ(result.out, "Error creating .bat file. Pathname Invalid\n");
  EXPECT_EQ(result.exitStatus, 1);
  // Such a path, or one with a control byte, is not taken at load either.
  for (const std::string& path : {"/" + std::string(1100, 'q'), run.dir().file("a\tb.sf2")}) {
    writeSoundFont(path.size() < 200 ? path : run.dir().file("x.sf2"), SoundFontFixture{});
    result = runInProcess(run, {"-nt", "9", path});
    EXPECT_EQ(result.exitStatus, 1) << result.out;
  }
}

// Another process holding the store's lock (or a run stopped before its
// rename) ends a change at the device's deadline, with the line that says so.
TEST(StoreSafety, AHeldStoreEndsAChangeAtTheDeadline) {
  RealRun run;
  run.config("[[device]]\ntimeout = 0.5\n");
  writeSoundFont(run.dir().file("a.sf2"), SoundFontFixture{});
  ASSERT_EQ(runInProcess(run, {"-nt", "1", "a"}).exitStatus, 0);
  const int held = open((run.store() + ".lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  // Each run ends on the deadline's own line; one that waited for the
  // lock for ever would never end, and the test with it.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"2", "a"}, {"-c", "1"}}) {
    std::vector<std::string> all = {"-nt"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const ProcessResult result = runInProcess(run, all);
    EXPECT_NE(result.out.find("Device Busy"), std::string::npos) << result.out;
    EXPECT_NE(result.err.find("held by another process past the deadline"), std::string::npos)
        << result.err;
  }
  close(held);
  EXPECT_EQ(runInProcess(run, {"-nt", "-l"}).out, "[  1] Fixture Font\n");
}

// A store on a file system mounted read-only still lists; a change is
// refused with a line. Needs a mount namespace of its own (root).
TEST(StoreSafety, AReadOnlyStoreListsAndRefusesChanges) {
  RealRun run;
  writeSoundFont(run.dir().file("a.sf2"), SoundFontFixture{});
  ASSERT_EQ(run.run({"-nt", "1", "a"}).exitStatus, 0);
  const std::string folder = run.store().substr(0, run.store().rfind('/'));
  ASSERT_EQ(unlink((run.store() + ".open").c_str()), 0);  // no marker to lock either
  auto readOnly = [&](const std::vector<std::string>& arguments) {
    std::string command = "mount --bind '" + folder + "' '" + folder +
                          "' && mount -o remount,bind,ro '" + folder + "' && exec";
    for (const std::string& argument : run.argv(arguments)) command += " '" + argument + "'";
    return bankvox::testing::runProcess({"/usr/bin/unshare", "-m", "/bin/sh", "-c", command},
                                        run.options());
  };
  const ProcessResult probe = readOnly({"-nt", "-l"});
  if (probe.err.find("unshare") != std::string::npos ||
      probe.err.find("mount") != std::string::npos)
    GTEST_SKIP() << "no mount namespace here: " << probe.err;
  EXPECT_EQ(probe.out, "[  1] Fixture Font\n") << probe.err;
  EXPECT_EQ(probe.exitStatus, 0);
  EXPECT_EQ(readOnly({"-nt", "-L", "-i"}).exitStatus, 0);
  const ProcessResult load = readOnly({"-nt", "2", "a"});
  EXPECT_EQ(load.out, "Error: Couldn't load bank 2. Access Not Permitted\n");
  EXPECT_NE(load.err.find("cannot be written"), std::string::npos) << load.err;
}

// A change that would make the store larger than a store may be is
// refused, and the store stays as it was, readable.
TEST(StoreSafety, AStoreNeverGrowsPastWhatItsReaderTakes) {
  RealRun run;
  writeSoundFont(run.dir().file("a.sf2"), SoundFontFixture{});
  ASSERT_EQ(runInProcess(run, {"-nt", "1", "a"}).exitStatus, 0);
  std::string text = readFile(run.store());
  const std::string extra =
      ",\"notes\":\"" + std::string(kMaxStoreBytes - text.size() - 20, 'n') + "\"}";
  text.replace(text.rfind('}'), 1, extra);
  writeFile(run.store(), text);
  ASSERT_EQ(runInProcess(run, {"-nt", "-l"}).out, "[  1] Fixture Font\n");
  const ProcessResult result = runInProcess(run, {"-nt", "2", "a"});
  EXPECT_EQ(result.out, "Error: Couldn't load bank 2. Resource Insufficient\n");
  EXPECT_NE(result.err.find("a store may hold; kept"), std::string::npos) << result.err;
  EXPECT_EQ(readFile(run.store()), text);
}

// Temporaries that a killed run left are removed at the next write once a
// minute old; a report on the devices creates no marker for a device it
// does not open.
TEST(StoreSafety, LeftoversAreRemovedAndAReportCreatesNothing) {
  RealRun run;
  run.config("[[device]]\n[[device]]\n[[device]]\n");
  writeSoundFont(run.dir().file("a.sf2"), SoundFontFixture{});
  ASSERT_EQ(runInProcess(run, {"-nt", "1", "a"}).exitStatus, 0);
  const std::string old = run.store() + ".new-abc123", fresh = run.store() + ".new-def456";
  writeFile(old, "x");
  writeFile(fresh, "x");
  const timeval past[2] = {{time(nullptr) - 120, 0}, {time(nullptr) - 120, 0}};
  ASSERT_EQ(utimes(old.c_str(), past), 0);
  ASSERT_EQ(runInProcess(run, {"-nt", "2", "a"}).exitStatus, 0);
  EXPECT_NE(access(old.c_str(), F_OK), 0);
  EXPECT_EQ(access(fresh.c_str(), F_OK), 0);
  ASSERT_EQ(runInProcess(run, {"-nt", "-i"}).exitStatus, 0);
  EXPECT_NE(access((run.store(1) + ".open").c_str(), F_OK), 0);
  EXPECT_NE(access((run.store(2) + ".open").c_str(), F_OK), 0);
}

// A store whose texts hold a NUL or a control byte, in a plain key or a
// "...Hex" twin, is no store of ours: our loads refuse such paths and
// names never keep one, and a NUL would cut a path to another file's. The
// device does not open and the file is kept.
TEST(StoreSafety, NoEscapeCodeReachesTheTerminal) {
  RealRun run;
  writeSoundFont(run.dir().file("a.sf2"), SoundFontFixture{});
  ASSERT_EQ(runInProcess(run, {"-nt", "1", "a"}).exitStatus, 0);
  const std::string good = readFile(run.store());
  const std::pair<std::string, std::string> planted[] = {
      {"Fake\n[  3] Planted", "/x.sf2"},
      {"Piano", "/x\x1b[31mRED\x1b]0;pwned\a.sf2"},
      {"Piano", std::string("/sf/f0.sf2\0.x", 13)},
      {"Del\x7f", "/x.sf2"},
  };
  for (const auto& [name, path] : planted) {
    BankState state = stored(run.store());
    FontRecord font = state.fonts()[0];
    font.bank = 2;
    font.banks = {2};
    font.name = name;
    font.path = path;
    state.place(font);
    const std::string text = encodeState(state);
    writeFile(run.store(), text);
    const ProcessResult result = runInProcess(run, {"-nt", "-L"});
    EXPECT_EQ(result.out, "Error trying to open SoundFont device number 0. Device Invalid\n")
        << name;
    EXPECT_NE(
        result.err.find("holds a control byte; the device will not open and the file is kept"),
        std::string::npos)
        << result.err;
    EXPECT_EQ(readFile(run.store()), text);
    writeFile(run.store(), good);
  }
  ProcessResult result;

  std::string text = readFile(run.store());
  const std::string path = "\"path\":\"" + run.dir().file("a.sf2") + "\"";
  ASSERT_NE(text.find(path), std::string::npos) << text;
  text.insert(text.find(path) + path.size(), ",\"pathHex\":\"2f6100622e736632\"");
  writeFile(run.store(), text);
  result = runInProcess(run, {"-nt", "-L"});
  EXPECT_EQ(result.out, "Error trying to open SoundFont device number 0. Device Invalid\n");
  EXPECT_NE(result.err.find("holds a control byte"), std::string::npos) << result.err;
}

// Someone who can write the store folder's parent swaps the folder with
// their own, again and again, while runs load and list: nothing of theirs
// is ever listed, and nothing of the runs lands in their folder.
// The way to the store's folder is judged entry by entry: with the state
// folder a link of the user's to a link in another user's folder, which
// that user points at one of two stores of the user's own in turn, no run
// reads or writes either; each says which folder is not the user's.
// How many waits for a lock on the file with inode `inode` the system has
// queued.
int queuedWaits(ino_t inode) {
  std::ifstream locks("/proc/locks");
  const std::string mark = ":" + std::to_string(inode) + " ";
  int queued = 0;
  for (std::string line; std::getline(locks, line);)
    queued += line.find("-> FLOCK") != std::string::npos && line.find(mark) != std::string::npos;
  return queued;
}

// Runs that wait for a held store are served in the order they came, not
// whoever looks at the right moment: each queues in the system's own wait
// for the lock before the next one asks.
TEST(StoreSafety, RunsWaitingForAStoreAreServedInTheOrderTheyCame) {
  bankvox::testing::TempDir dir;
  std::unique_ptr<StoreFolder> folder;
  std::string why;
  ASSERT_EQ(openStoreFolder(dir.file("store"), true, folder, why), FolderOpen::Opened) << why;
  const Deadline patient = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  std::unique_ptr<FileLock> held;
  ASSERT_EQ(folder->lock("s.lock", LockMode::Exclusive, LockFile::Create, patient, held, why),
            LockWait::Granted)
      << why;
  struct stat info;
  ASSERT_EQ(stat(dir.file("store/s.lock").c_str(), &info), 0);
  std::mutex guard;
  std::vector<int> served;
  std::vector<std::thread> waiters;
  constexpr int kWaiters = 8;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&, i] {
      std::unique_ptr<FileLock> mine;
      std::string reason;
      EXPECT_EQ(
          folder->lock("s.lock", LockMode::Exclusive, LockFile::Create, patient, mine, reason),
          LockWait::Granted)
          << reason;
      const std::lock_guard<std::mutex> hold(guard);
      served.push_back(i);
    });
    ASSERT_TRUE(bankvox::testing::waitFor([&] { return queuedWaits(info.st_ino) == i + 1; }));
  }
  held.reset();
  for (std::thread& waiter : waiters) waiter.join();
  std::vector<int> order(kWaiters);
  std::iota(order.begin(), order.end(), 0);
  EXPECT_EQ(served, order);

  // A wait that the deadline ends leaves nothing queued and nothing held.
  ASSERT_EQ(folder->lock("s.lock", LockMode::Exclusive, LockFile::Create, patient, held, why),
            LockWait::Granted)
      << why;
  std::unique_ptr<FileLock> late;
  EXPECT_EQ(folder->lock("s.lock", LockMode::Exclusive, LockFile::Create,
                         std::chrono::steady_clock::now(), late, why),
            LockWait::TimedOut);
  EXPECT_EQ(queuedWaits(info.st_ino), 0);
  held.reset();
  EXPECT_EQ(folder->lock("s.lock", LockMode::Exclusive, LockFile::Create,
                         std::chrono::steady_clock::now(), late, why),
            LockWait::Granted);
}

TEST(StoreSafety, AWayToTheStoreThroughAnotherUsersFolderIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
  RealRun run;
  writeSoundFont(run.dir().file("a.sf2"), SoundFontFixture{});
  const std::string theirs = run.dir().file("theirs"), mine = run.dir().file("mine");
  ASSERT_EQ(mkdir(theirs.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(mine.c_str(), 0700), 0);
  std::string before[2];
  for (int i = 0; i < 2; ++i) {
    const std::string state = mine + "/" + std::to_string(i);
    run.options().environment["XDG_STATE_HOME"] = state;
    ASSERT_EQ(runInProcess(run, {"-nt", std::to_string(1 + i), "a"}).exitStatus, 0);
    before[i] = readFile(state + "/sfman/virtual-0.json");
  }
  const std::string pick = theirs + "/state", next = theirs + "/next";
  ASSERT_EQ(symlink((mine + "/0").c_str(), pick.c_str()), 0);
  ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
  ASSERT_EQ(symlink(pick.c_str(), run.dir().file("state-link").c_str()), 0);
  run.options().environment["XDG_STATE_HOME"] = run.dir().file("state-link");
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    for (int i = 1; !stop; i ^= 1) {
      unlink(next.c_str());
      if (symlink((mine + "/" + std::to_string(i)).c_str(), next.c_str()) == 0)
        rename(next.c_str(), pick.c_str());
    }
  });
  int refused = 0;
  for (int i = 0; i < 1000; ++i) {
    const ProcessResult result =
        runInProcess(run, i % 2 ? std::vector<std::string>{"-nt", "-L"}
                                : std::vector<std::string>{"-nt", std::to_string(3 + i % 20), "a"});
    const bool named =
        result.exitStatus == 3 &&
        result.err.find(": folder " + theirs + " belongs to another user") != std::string::npos;
    EXPECT_TRUE(named) << result.out << result.err;
    refused += named;
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(refused, 1000);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(readFile(mine + "/" + std::to_string(i) + "/sfman/virtual-0.json"), before[i]);
}

TEST(StoreSafety, ASwappedStoreFolderChangesNothingARunReadsOrWrites) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
  RealRun run;
  writeSoundFont(run.dir().file("a.sf2"), SoundFontFixture{});
  ASSERT_EQ(runInProcess(run, {"-nt", "1", "a"}).exitStatus, 0);
  const std::string folder = run.dir().file("state/sfman");
  const std::string theirs = run.dir().file("state/theirs"), aside = run.dir().file("state/aside");
  ASSERT_EQ(mkdir(theirs.c_str(), 0700), 0);
  BankState planted = stored(run.store());
  FontRecord font = planted.fonts()[0];
  font.name = "Planted";
  font.bank = 9;
  font.banks = {9};
  planted.place(font);
  writeFile(theirs + "/virtual-0.json", encodeState(planted));
  ASSERT_EQ(chown((theirs + "/virtual-0.json").c_str(), 65534, 65534), 0);
  ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop) {
      if (rename(folder.c_str(), aside.c_str()) != 0) continue;
      rename(theirs.c_str(), folder.c_str());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      rename(folder.c_str(), theirs.c_str());
      rename(aside.c_str(), folder.c_str());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (int i = 0; i < 24; ++i) {
    const ProcessResult result =
        runInProcess(run, i % 2 ? std::vector<std::string>{"-nt", "-L"}
                                : std::vector<std::string>{"-nt", std::to_string(2 + i % 20), "a"});
    EXPECT_EQ(result.out.find("Planted"), std::string::npos) << result.out;
  }
  stop = true;
  swapper.join();
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(theirs))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"virtual-0.json"});
  EXPECT_EQ(stored(theirs + "/virtual-0.json"), planted);
  EXPECT_EQ(stored(run.store()).fonts()[0].name, "Fixture Font");
}

}  // namespace
}  // namespace sfman
