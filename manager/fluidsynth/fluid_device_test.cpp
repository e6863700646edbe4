// The FluidSynth device against real fluidsynth servers on loopback, each
// test in a network namespace of its own.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "base/tab_fields.h"
#include "manager/fluidsynth/fluid_shell.h"
#include "testing/bankvox_run.h"
#include "testing/in_process_run.h"
#include "testing/fluid_server.h"
#include "testing/shell_proxy.h"
#include "manager/fluidsynth/fluid_identity.h"
#include "manager/platform/name_lock.h"
#include "manager/soundfont/reader.h"
#include "manager/store/bank_state.h"
#include "manager/store/store_format.h"
#include "testing/soundfont_builder.h"
#include "testing/wait_for.h"

namespace bankvox::testing {
namespace {

const std::string kTim = "/usr/share/sounds/sf2/TimGM6mb.sf2";
const std::string kFluid = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

// A socket listening on a loopback port, or -1 when the port cannot be
// had. Until someone accepts, the kernel takes connections and nobody
// ever answers them.
int loopbackListener(uint16_t port) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 16) != 0) {
    close(listener);
    return -1;
  }
  return listener;
}

class FluidDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = FluidServer::unavailable();
    if (!why.empty()) {
      const char* required = std::getenv("BANKVOX_REQUIRE_FLUIDSYNTH");
      if (required && std::string(required) == "1") FAIL() << why;
      GTEST_SKIP() << "FluidSynth tests skipped: " << why;
    }
    ASSERT_TRUE(server.start()) << "fluidsynth did not start on port " << server.port();
    configure("");
  }

  // Device 0 is virtual, device 1 the server, with these settings more.
  // What lands counts in most tests, not the deadline: a test of the
  // deadline sets one, and makes the server late by its own means.
  void configure(const std::string& settings, const std::string& timeout = "600") {
    run.config("[[device]]\n[[device]]\ntype = \"fluidsynth\"\nport = " +
               std::to_string(server.port()) + "\ntimeout = " + timeout + "\n" + settings);
  }

  // A run of bankvox's code on the server's device, in this process.
  ProcessResult bankvox(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"-nt", "-n", "1"});
    return runInProcess(run, arguments);
  }
  // The same as a process of its own, for what only a process shows.
  ProcessResult bankvoxProcess(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"-nt", "-n", "1"});
    return run.run(arguments);
  }

  FluidServer server{19811};
  RealRun run;
};

// The tests of this group run once on Debian's server and once more on
// each release that CI builds (fluidsynth-2.4.4:FluidVersions.X ...): their
// outcome hangs on what a version answers or survives, namely the shell's
// replies and refusals, loads at banks 0 and 127, restarts and restores,
// short and interrupted connections, and the verdicts on a file. The
// FluidDevice group tests our own bookkeeping over replies that every
// version gives alike, and runs on Debian's server alone.
class FluidVersions : public FluidDevice {};

TEST_F(FluidVersions, LoadsIntoTheServerWithTheBankOffset) {
  auto result = bankvox({"3", kTim});
  EXPECT_EQ(result.out, "[  3]  " + kTim + "\n");
  EXPECT_EQ(result.exitStatus, 0);
  const auto fonts = server.command("fonts");
  ASSERT_EQ(fonts.size(), 2u);
  EXPECT_EQ(fonts[1], " 1  " + kTim);
  const auto inst = server.command("inst 1");
  ASSERT_FALSE(inst.empty());
  EXPECT_EQ(inst.front(), "003-000 Piano 1");

  EXPECT_EQ(bankvox({"-L"}).out, "[  3] TimGM6mb1.sf2 (" + kTim + ")\n");
  result = bankvox({"-i"});
  EXPECT_NE(result.out.find("   [1] (free) FluidSynth 127.0.0.1:19811\n"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("Device name: FluidSynth 127.0.0.1:19811    Device Manager: BANKVOX"),
            std::string::npos);
  EXPECT_EQ(bankvox({"-d", "restore"}).out, "Created-bat file 'restore.bat'\n");
  EXPECT_NE(readFile(run.dir().file("restore.bat")).find("bankvox -nt -n 1   3 \"" + kTim + "\""),
            std::string::npos);

  EXPECT_EQ(bankvox({"-c", "3", "-l"}).out, "");
  EXPECT_EQ(server.command("fonts"), (std::vector<std::string>{"no SoundFont loaded (try load)"}));
}

// The records of a listing for scripts, each line's fields.
std::vector<std::vector<std::string>> scriptRecords(const std::string& text) {
  std::vector<std::vector<std::string>> records;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    std::vector<std::string> fields;
    EXPECT_TRUE(splitRecord(std::string_view(text).substr(at, end - at), fields));
    records.push_back(fields);
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return records;
}

// What the preset listing says is what the server holds (`inst`), what its
// `select` reaches by the listed bank and program, and what a MIDI
// player's bank select and program change reach: our preset where nothing
// hides it, and another font where the listing names one. Another
// client's font loaded last over banks 1 to 8 hides some presets of both.
TEST_F(FluidVersions, ThePresetListingIsWhatTheServerHoldsAndWhatAPlayerReaches) {
  const std::string gs = "/usr/share/sounds/sf2/FluidR3_GS.sf2";
  ASSERT_EQ(bankvox({"1", kTim}).exitStatus, 0);
  ASSERT_EQ(bankvox({"3", gs}).exitStatus, 0);
  const int64_t other = server.load(gs);
  ASSERT_EQ(other, 3);
  const ProcessResult listed = bankvox({"-s", "-p"});
  ASSERT_EQ(listed.exitStatus, 0) << listed.err;
  // The other client's font at offset 0 is the server's bank 0 for us too.
  const std::map<std::string, int64_t> fontOf = {{"0", 3}, {"1", 1}, {"3", 2}};
  std::map<int64_t, std::multiset<std::string>> ours;
  int32_t code = 0;
  std::string why;
  auto shell = sfman::FluidShell::connect(
      {"127.0.0.1", server.port()}, std::chrono::seconds(30),
      std::chrono::steady_clock::now() + std::chrono::seconds(600), code, why);
  ASSERT_TRUE(shell) << why;
  auto ask = [&](const std::string& line) {
    std::vector<std::string> reply;
    EXPECT_EQ(shell->command(line, reply), 0) << line;
    return reply;
  };
  size_t hidden = 0, presets = 0;
  for (const auto& record : scriptRecords(listed.out)) {
    ASSERT_GE(record.size(), 7u);
    if (record[0] == "bank") {
      EXPECT_EQ(record[6], record[2] == "1" ? kTim : gs);
      EXPECT_EQ(record[3] + "-" + record[4], record[2] == "1"   ? "1-129"
                                             : record[2] == "3" ? "4-131"
                                                                : "1-128");
      continue;
    }
    ASSERT_EQ(record[0], "preset");
    ASSERT_EQ(record.size(), 8u);
    ++presets;
    const int64_t font = fontOf.at(record[2]);
    const std::string& bank = record[3];
    const std::string& program = record[4];
    const std::string& name = record[7];
    ours[font].insert((bank.size() < 3 ? std::string(3 - bank.size(), '0') : "") + bank + "-" +
                      std::string(3 - std::min<size_t>(3, program.size()), '0') + program + " " +
                      name);
    const bool drum = record[5] == "drum";
    const std::string channel = drum ? "9" : "0";
    // The font's own preset, by the bank and program listed.
    ask("select " + channel + " " + std::to_string(font) + " " + bank + " " + program);
    const std::string reached = ask("channels -verbose").at(drum ? 9 : 0);
    EXPECT_EQ(reached, "chan " + channel + ", sfont " + std::to_string(font) + ", bank " +
                           std::to_string(std::stoi(bank) - std::stoi(record[2])) + ", preset " +
                           program + ", " + name);
    // What a player reaches: bank select (on the percussion channel 128
    // plus its value), then a program change.
    // 2.3 keeps its percussion channel at bank 128 whatever the bank
    // select (measured on 2.3.1; 2.4.4's source adds the select to 128).
    const int select = std::stoi(bank) - (drum ? 128 : 0);
    if (select < 0 || select > 127 || (drum && FluidServer::release() < 20400)) continue;
    ask("cc " + channel + " 0 " + std::to_string(select));
    ask("prog " + channel + " " + program);
    const std::string played = ask("channels -verbose").at(drum ? 9 : 0);
    const std::string ourFont = ", sfont " + std::to_string(font) + ",";
    if (record[6].empty()) {
      EXPECT_NE(played.find(ourFont), std::string::npos) << played;
    } else {
      ++hidden;
      EXPECT_EQ(played.find(ourFont), std::string::npos) << played;
      EXPECT_EQ(record[6], "bank 0") << played;
    }
  }
  EXPECT_EQ(presets, 136u + 33u + 33u);
  EXPECT_GT(hidden, 0u);
  for (const auto& [font, lines] : ours) {
    const std::vector<std::string> inst = server.command("inst " + std::to_string(font));
    EXPECT_EQ(lines, std::multiset<std::string>(inst.begin(), inst.end())) << font;
  }
  // The virtual device, which reads the files itself, lists the same
  // presets at the same banks and programs, in the same order.
  ASSERT_EQ(runInProcess(run, {"-nt", "1", kTim}).exitStatus, 0);
  ASSERT_EQ(runInProcess(run, {"-nt", "3", gs}).exitStatus, 0);
  auto played = [](const std::string& text) {
    std::vector<std::string> lines;
    for (const auto& record : scriptRecords(text))
      if (record.size() == 8 && (record[2] == "1" || record[2] == "3"))
        lines.push_back(record[2] + " " + record[3] + " " + record[4] + " " + record[5] + " " +
                        record[7]);
    return lines;
  };
  EXPECT_EQ(played(runInProcess(run, {"-nt", "-s", "-p"}).out), played(listed.out));
}

// A device that loads samples on demand turns the server's setting on for
// its own loads alone, keeps the mode with each bank, says so in the preset
// listing, and loads a bank the same way again after a restart.
TEST_F(FluidVersions, SamplesOnDemandAreAskedForOurLoadsAloneAndKeptWithTheBank) {
  configure("samples-on-demand = true\n");
  const ProcessResult loaded = bankvox({"1", kTim});
  ASSERT_EQ(loaded.exitStatus, 0) << loaded.out << loaded.err;
  const std::vector<std::string> off = {"0"};
  EXPECT_EQ(server.command("get synth.dynamic-sample-loading"), off);
  const std::string header =
      "[  1] TimGM6mb1.sf2: bank 1, drum kits in bank 129; samples load on demand\n";
  EXPECT_EQ(bankvox({"-pb", "1"}).out.substr(0, header.size()), header);
  const std::string store = run.store().substr(0, run.store().rfind('/')) +
                            "/fluidsynth-127.0.0.1-" + std::to_string(server.port()) + ".json";
  sfman::BankState state;
  std::string why;
  ASSERT_TRUE(sfman::decodeState(readFile(store), state, why)) << why;
  ASSERT_EQ(state.fonts().size(), 1u);
  EXPECT_TRUE(state.fonts()[0].onDemand);
  // The devices file no longer asks for it: the bank keeps its mode.
  configure("");
  ASSERT_TRUE(server.restart());
  const ProcessResult listed = bankvox({"-s"});
  EXPECT_EQ(listed.out, "bank\t1\t1\t1\t129\tTimGM6mb1.sf2\t" + kTim + "\ton-demand\n")
      << listed.err;
  EXPECT_EQ(server.command("get synth.dynamic-sample-loading"), off);
  EXPECT_EQ(server.command("fonts").size(), 2u);
}

// Every bank from the first to the last loads on every server version
// (2.4.4 and later answer with the offset, and refuse an offset of 0), is
// reported loaded exactly when the server holds it, and comes back in one
// run after a restart, as the restore unit runs it.
TEST_F(FluidVersions, BanksFromFirstToLastLoadAndComeBackAfterARestart) {
  std::string listing;
  for (const int bank : {0, 1, 3, 127}) {
    const ProcessResult result = bankvox({std::to_string(bank), kTim});
    char line[16];
    std::snprintf(line, sizeof line, "[%3d]  ", bank);
    EXPECT_EQ(result.out, line + kTim + "\n");
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    std::snprintf(line, sizeof line, "[%3d] ", bank);
    listing += line + std::string("TimGM6mb1.sf2 (") + kTim + ")\n";
  }
  EXPECT_EQ(bankvox({"1", run.dir().file("missing.sf2")}).exitStatus, 1);
  EXPECT_EQ(server.command("fonts").size(), 5u);  // the header and four fonts
  const ProcessResult listed = bankvox({"-L"});
  EXPECT_EQ(listed.out, listing);
  EXPECT_EQ(listed.err, "");
  const auto inst = server.command("inst 4");
  ASSERT_FALSE(inst.empty());
  EXPECT_EQ(inst.front(), "127-000 Piano 1");
  ASSERT_EQ(bankvox({"-d", "rack"}).exitStatus, 0);

  ASSERT_TRUE(server.restart());
  const ProcessResult report = bankvox({"-i"});
  EXPECT_EQ(report.exitStatus, 0) << report.out << report.err;
  EXPECT_EQ(server.command("fonts").size(), 5u);
  EXPECT_EQ(bankvox({"-L"}).out, listing);

  ASSERT_TRUE(server.restart());
  auto options = run.options();
  const std::string program = BANKVOX_EXE;
  options.environment["PATH"] = program.substr(0, program.rfind('/')) + ":/usr/bin:/bin";
  const ProcessResult restored = runProcess({"/bin/sh", run.dir().file("rack.sh")}, options);
  EXPECT_EQ(restored.exitStatus, 0) << restored.out << restored.err;
  EXPECT_EQ(bankvox({"-L"}).out, listing);
  EXPECT_EQ(server.command("fonts").size(), 5u);
}

// Fonts that another client loaded from files this machine cannot read:
// the bank comes from the server's preset banks where only one offset
// fits them, and is never guessed.
TEST_F(FluidDevice, AFontWhoseFileCannotBeReadHereIsPlacedOnlyWhereItsPresetsTellTheBank) {
  struct Case {
    std::vector<uint16_t> presetBanks;
    int offset;
    std::string listed;  // the -L line, or empty when the font is not listed
  };
  const Case cases[] = {
      {{0, 128}, 12, "[ 12] gone0.sf2 ("},  // a GM font's melodic and drum banks
      {{0}, 0, "[  0] gone1.sf2 ("},        // an offset of 0 shows in a bank 0
      {{0}, 12, ""},                        // a bank 12 could be a preset's own
      {{2, 5}, 20, ""},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    SoundFontFixture fixture;
    fixture.presetBanks = c.presetBanks;
    const std::string path = run.dir().file("gone" + std::to_string(i) + ".sf2");
    writeSoundFont(path, fixture);
    const int64_t id = server.load(path, c.offset);
    ASSERT_GT(id, 0);
    ASSERT_EQ(unlink(path.c_str()), 0);  // held by the server, unreadable here
    const ProcessResult listed = bankvox({"-L"});
    EXPECT_EQ(listed.exitStatus, 0);
    if (!c.listed.empty()) {
      EXPECT_EQ(listed.out, c.listed + path + ")\n");
      EXPECT_EQ(listed.err, "");
      EXPECT_EQ(bankvox({"-c", std::to_string(c.offset)}).exitStatus, 0);
    } else {
      EXPECT_EQ(listed.out, "");
      EXPECT_NE(listed.err.find("font " + std::to_string(id) + " (" + path +
                                ") is not listed, saved or cleared: its bank cannot be told"),
                std::string::npos)
          << listed.err;
      EXPECT_EQ(server.command("fonts").size(), 2u);  // and left alone
      server.command("unload " + std::to_string(id));
    }
    EXPECT_EQ(server.command("fonts"), std::vector<std::string>{"no SoundFont loaded (try load)"});
  }
  // A path that the store could not read back is never adopted: another
  // client cannot make the device unusable.
  const std::string tab = run.dir().file("tab\there.sf2");
  writeSoundFont(tab, SoundFontFixture{});
  const int64_t id = server.load(tab, 5);
  ASSERT_GT(id, 0);
  for (int run_ = 0; run_ < 2; ++run_) {
    const ProcessResult listed = bankvox({"-L"});
    EXPECT_EQ(listed.exitStatus, 0) << listed.err;
    EXPECT_EQ(listed.out, "");
    EXPECT_NE(
        listed.err.find("font " + std::to_string(id) + " (" + run.dir().file("tab\\x09here.sf2") +
                        ") is not listed, saved or cleared: its path holds a control character"),
        std::string::npos)
        << listed.err;
  }
  EXPECT_EQ(bankvox({"1", kTim}).exitStatus, 0);
}

TEST_F(FluidDevice, ALargeFontOccupiesItsPresetBanksAndClearAllKeepsBankZero) {
  ASSERT_EQ(bankvox({"1", kFluid}).exitStatus, 0);
  ASSERT_EQ(bankvox({"0", kTim}).exitStatus, 0);
  for (const int bank : {9, 10, 17})
    EXPECT_EQ(bankvox({"-c", std::to_string(bank)}).out,
              "Error: Bank number " + std::to_string(bank) +
                  " is owned by bank 1 and can not be cleared\n");
  const ProcessResult refused = bankvox({"9", kTim});
  EXPECT_EQ(refused.out, "Error: Couldn't load bank 9. Access Not Permitted\n");
  EXPECT_NE(
      refused.err.find("bank 9 is held by the font in bank 1 (Fluid R3 GM); it fits at bank 2, "
                       "the lowest user bank where it does"),
      std::string::npos)
      << refused.err;
  EXPECT_EQ(bankvox({"-C", "-l"}).out, "[  0] TimGM6mb1.sf2\n");
  EXPECT_EQ(server.command("fonts").size(), 2u);
}

TEST_F(FluidDevice, ReplacingABankUnloadsTheOldFontAfterTheNewOne) {
  SoundFontFixture fixture;
  fixture.name = "Tiny";
  const std::string tiny = run.dir().file("tiny.sf2");
  writeSoundFont(tiny, fixture);
  ASSERT_EQ(bankvox({"5", kTim}).exitStatus, 0);
  ASSERT_EQ(bankvox({"5", tiny}).exitStatus, 0);
  EXPECT_EQ(server.command("fonts"), (std::vector<std::string>{"ID  Name", " 2  " + tiny}));
  EXPECT_EQ(bankvox({"-l"}).out, "[  5] Tiny\n");
}

TEST_F(FluidVersions, RefusedLoads) {
  const std::string dir = run.dir().path();
  writeFile(dir + "/text.sf2", "not a soundfont");
  const std::pair<std::string, std::string> cases[] = {
      {"missing", "Error: Couldn't load bank 2. Pathname Invalid"},  // as the virtual device says
      {"text", "Error: Couldn't load bank 2. Format Invalid"},
      {"/" + std::string(1020, 'a'),
       "Error: Invalid SoundFont filename '/" + std::string(1020, 'a') + "'"},
  };
  for (const auto& [name, line] : cases) {
    const auto result = bankvox({"2", name});
    EXPECT_EQ(result.out, line + "\n") << name;
    EXPECT_EQ(result.exitStatus, 1);
  }
  // The same reason on both device types for a file missing here.
  for (const std::string device : {"0", "1"}) {
    const ProcessResult result = runInProcess(run, {"-nt", "-n", device, "2", "missing"});
    EXPECT_EQ(result.out, "Error: Couldn't load bank 2. Pathname Invalid\n") << device;
    EXPECT_EQ(result.err, "sfman: " + dir + "/missing.sf2: no such file\n") << device;
  }
  EXPECT_EQ(server.command("fonts"), (std::vector<std::string>{"no SoundFont loaded (try load)"}));
}

TEST_F(FluidVersions, HostileFileNamesRunNothingElseOnTheServer) {
  SoundFontFixture fixture;
  const std::string folder = run.dir().file("~");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string quoted = folder + "/it's \"odd\" $HOME.sf2";
  writeSoundFont(quoted, fixture);
  EXPECT_EQ(bankvox({"4", quoted}).out, "[  4]  " + quoted + "\n");
  EXPECT_EQ(server.command("fonts"), (std::vector<std::string>{"ID  Name", " 1  " + quoted}));

  const std::string injected = folder + "/x\nunload 1\n.sf2";
  writeSoundFont(injected, fixture);
  EXPECT_EQ(bankvox({"6", injected}).out, "Error: Couldn't load bank 6. Pathname Invalid\n");
  EXPECT_EQ(server.command("fonts").size(), 2u);  // font 1 is still there
}

TEST_F(FluidDevice, WithoutKeepBanksARestartedServerShowsNoStaleBanks) {
  configure("keep-banks = false\n");
  ASSERT_EQ(bankvox({"3", kTim}).exitStatus, 0);
  ASSERT_TRUE(server.restart());
  EXPECT_EQ(bankvox({"-l"}).out, "");
  // A font the server already holds is adopted, its bank offset inferred.
  ASSERT_GT(server.load(kTim, 7), 0);
  EXPECT_EQ(bankvox({"-L"}).out, "[  7] TimGM6mb1.sf2 (" + kTim + ")\n");
  EXPECT_EQ(bankvox({"-c", "7"}).exitStatus, 0);
  EXPECT_EQ(server.command("fonts"), (std::vector<std::string>{"no SoundFont loaded (try load)"}));
}

TEST_F(FluidDevice, AShellScriptRestoresTheBanksOfARestartedServer) {
  configure("keep-banks = false\n");
  const std::string folder = run.dir().file("fonts $x 'q'");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  SoundFontFixture fixture;
  fixture.name = "Odd";
  const std::string odd = folder + "/Fl\xfcgel.sf2";  // not UTF-8
  writeSoundFont(odd, fixture);
  ASSERT_EQ(bankvox({"3", kTim}).exitStatus, 0);
  ASSERT_EQ(bankvox({"5", odd}).exitStatus, 0);
  const std::string before = bankvox({"-L"}).out;
  EXPECT_EQ(before, "[  3] TimGM6mb1.sf2 (" + kTim + ")\n[  5] Odd (" + odd + ")\n");
  ASSERT_EQ(bankvox({"-d", "rack"}).exitStatus, 0);

  ASSERT_TRUE(server.restart());
  ASSERT_EQ(bankvox({"-l"}).out, "");
  auto options = run.options();
  const std::string program = BANKVOX_EXE;
  options.environment["PATH"] = program.substr(0, program.rfind('/')) + ":/usr/bin:/bin";
  const ProcessResult restored = runProcess({"/bin/sh", run.dir().file("rack.sh")}, options);
  EXPECT_EQ(restored.exitStatus, 0) << restored.out;
  EXPECT_EQ(bankvox({"-L"}).out, before);
  EXPECT_EQ(server.command("fonts").size(), 3u);
}

// A server that starts with a font of its own holds it as bank 0 only;
// after a restart every bank bankvox loaded comes back by itself, and a
// record whose file is gone is forgotten with its line.
TEST_F(FluidVersions, ARestartedServerGetsItsBanksBackBesideItsStartFont) {
  const std::string gs = "/usr/share/sounds/sf2/FluidR3_GS.sf2";  // melodic banks 1 to 8
  if (!fileExists(gs)) GTEST_SKIP() << gs << " is not installed";
  ASSERT_TRUE(server.restart(gs));
  const std::string copy = run.dir().file("copy.sf2");
  ASSERT_EQ(runProcess({"/bin/cp", kTim, copy}, run.options()).exitStatus, 0);
  EXPECT_EQ(bankvox({"1", kTim}).exitStatus, 0);
  EXPECT_EQ(bankvox({"3", copy}).exitStatus, 0);
  const std::string listing = "[  0] Fluid R3 GS+SFX Portion (" + gs + ")\n[  1] TimGM6mb1.sf2 (" +
                              kTim + ")\n[  3] TimGM6mb1.sf2 (" + copy + ")\n";
  EXPECT_EQ(bankvox({"-L"}).out, listing);
  EXPECT_EQ(bankvox({"-C"}).exitStatus, 0);  // the start font stays
  EXPECT_EQ(bankvox({"-L"}).out, "[  0] Fluid R3 GS+SFX Portion (" + gs + ")\n");
  EXPECT_EQ(bankvox({"1", kTim}).exitStatus, 0);
  EXPECT_EQ(bankvox({"3", copy}).exitStatus, 0);

  ASSERT_TRUE(server.restart(gs));
  EXPECT_EQ(bankvox({"-L"}).out, listing);
  EXPECT_EQ(server.command("fonts").size(), 4u);  // the header and three fonts
  EXPECT_EQ(bankvox({"-L"}).out, listing);        // and nothing loaded twice
  EXPECT_EQ(server.command("fonts").size(), 4u);

  ASSERT_TRUE(server.restart(gs));
  ASSERT_EQ(unlink(copy.c_str()), 0);
  const ProcessResult result = bankvox({"-L"});
  EXPECT_EQ(result.out,
            "[  0] Fluid R3 GS+SFX Portion (" + gs + ")\n[  1] TimGM6mb1.sf2 (" + kTim + ")\n");
  EXPECT_NE(
      result.err.find("bank 3 (" + copy + ") cannot be restored and is forgotten: no such file"),
      std::string::npos)
      << result.err;
  // Nobody saw that line (a restore unit's run): the next run on a
  // terminal says it again, once.
  run.options().errorOnTerminal = true;
  EXPECT_NE(bankvoxProcess({"-l"}).err.find(
                "bank 3 (" + copy +
                ") was forgotten when the server's banks were restored: no such file\r\n"),
            std::string::npos);
  EXPECT_EQ(bankvoxProcess({"-l"}).err, "");
  run.options().errorOnTerminal = false;
  EXPECT_EQ(bankvox({"-c", "0"}).exitStatus, 0);  // the start font is the user's to clear
  EXPECT_EQ(bankvox({"-L"}).out, "[  1] TimGM6mb1.sf2 (" + kTim + ")\n");
}

// A restore at open keeps the run's one deadline; what it did not reach,
// the next run loads. A relay keeps the server's reply to the restore's
// first load from the run, so the deadline passes there, however fast the
// machine is.
TEST_F(FluidVersions, ARestoreEndsAtTheRunsDeadline) {
  ShellProxy relay(19821, server.port());
  ASSERT_TRUE(relay.listening());
  auto throughTheRelay = [&](const std::string& timeout) {
    run.config("[[device]]\n[[device]]\ntype = \"fluidsynth\"\nport = 19821\ntimeout = " + timeout +
               "\n");
  };
  throughTheRelay("60");
  SoundFontFixture fixture;
  fixture.name = "Second";
  const std::string second = run.dir().file("second.sf2");
  writeSoundFont(second, fixture);
  ASSERT_EQ(bankvox({"2", second}).exitStatus, 0);
  ASSERT_EQ(bankvox({"1", kTim}).exitStatus, 0);
  ASSERT_TRUE(server.restart());
  const int loadsBefore = relay.loadsSent();
  relay.holdLoadReplies(true);
  // Ample for what comes before the held load; the held reply ends the run.
  throughTheRelay("5");
  const ProcessResult cut = bankvox({"-l"});
  // The device opens with the rest owed: the banks are still the user's.
  EXPECT_EQ(cut.exitStatus, 0) << cut.out << cut.err;
  EXPECT_EQ(cut.out, "[  1] TimGM6mb1.sf2\n[  2] Second\n");
  EXPECT_NE(cut.err.find("not restored before the run's deadline; the next run loads them"),
            std::string::npos)
      << cut.err;
  EXPECT_EQ(relay.loadsSent() - loadsBefore, 1) << "bank 1's load, whose reply never came";
  // The server does that load all the same; the next run finds it done.
  ASSERT_TRUE(waitFor([&] { return server.command("fonts").size() == 2; }));
  relay.holdLoadReplies(false);
  throughTheRelay("60");
  EXPECT_EQ(bankvox({"-l"}).out, "[  1] TimGM6mb1.sf2\n[  2] Second\n");
  // The load the deadline cut is bound, not sent again: bank 2's alone.
  EXPECT_EQ(relay.loadsSent() - loadsBefore, 2);
  EXPECT_EQ(server.command("fonts").size(), 3u);
}

// The paths of the fonts that `-L` lists, and those the server holds,
// sorted: after every run they must be the same.
std::vector<std::string> listedPaths(const std::string& listing) {
  std::vector<std::string> paths;
  size_t at = 0;
  while ((at = listing.find(" (", at)) != std::string::npos) {
    const size_t end = listing.find(")\n", at);
    paths.push_back(listing.substr(at + 2, end - at - 2));
    at = end;
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::vector<std::string> serverPaths(FluidServer& server) {
  std::vector<std::string> paths;
  for (const std::string& line : server.command("fonts"))
    if (line != "ID  Name" && line.rfind("no SoundFont loaded", 0) != 0)
      paths.push_back(line.substr(line.find("  ") + 2));
  std::sort(paths.begin(), paths.end());
  return paths;
}

// A bank 0 that bankvox loaded over the start font replaced it; restored
// after a restart, it replaces the start font the server loaded again.
// A real SF3 load that outlasts a short deadline (its samples are decoded
// at load: over a second here) lands and is reported as loaded.
TEST_F(FluidVersions, ASlowSf3LoadOutlastingTheDeadlineLands) {
  const std::string sf3 = "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3";
  if (!fileExists(sf3)) GTEST_SKIP() << sf3 << " is not installed";
  configure("", "1");
  const ProcessResult result = bankvox({"50", sf3});
  EXPECT_EQ(result.out, "[ 50]  " + sf3 + "\n") << result.err;
  configure("");
  EXPECT_NE(bankvox({"-L"}).out.find("[ 50]"), std::string::npos);
}

TEST_F(FluidVersions, ABankZeroRestoredAfterARestartReplacesTheStartFontAgain) {
  SoundFontFixture fixture;
  fixture.name = "Start";
  const std::string start = run.dir().file("start.sf2");
  writeSoundFont(start, fixture);
  ASSERT_TRUE(server.restart(start));
  EXPECT_EQ(bankvox({"-l"}).out, "[  0] Start\n");
  ASSERT_EQ(bankvox({"0", kTim}).exitStatus, 0);
  ASSERT_EQ(bankvox({"2", kTim}).exitStatus, 0);
  const std::string listing = "[  0] TimGM6mb1.sf2\n[  2] TimGM6mb1.sf2\n";
  EXPECT_EQ(bankvox({"-l"}).out, listing);
  EXPECT_EQ(serverPaths(server), (std::vector<std::string>{kTim, kTim}));

  ASSERT_TRUE(server.restart(start));
  EXPECT_EQ(bankvox({"-l"}).out, listing);
  EXPECT_EQ(serverPaths(server), (std::vector<std::string>{kTim, kTim}));
}

// Many runs at once on one server: the server survives every round, and
// what bankvox lists is what the server holds, font for font.
TEST_F(FluidDevice, ConcurrentRunsNeitherCrashTheServerNorLoseOrInventABank) {
  std::vector<std::string> copies;
  for (int i = 0; i < 4; ++i) {
    copies.push_back(run.dir().file("copy" + std::to_string(i) + ".sf2"));
    ASSERT_EQ(runProcess({"/bin/cp", kTim, copies.back()}, run.options()).exitStatus, 0);
  }
  for (int round = 0; round < 3; ++round) {
    std::vector<int> pids;
    for (int i = 0; i < 32; ++i) {
      const int kind = (i * 7 + round) % 8;
      std::vector<std::string> arguments = {"-nt", "-n", "1"};
      if (kind < 4) {
        arguments.push_back(std::to_string(1 + (i * 5 + round * 3) % 12));
        arguments.push_back(copies[static_cast<size_t>(i) % copies.size()]);
      } else if (kind < 6) {
        arguments.insert(arguments.end(), {"-c", std::to_string(1 + (i * 3 + round) % 12)});
      } else if (kind == 6) {
        arguments.push_back("-C");
      } else {
        arguments.push_back("-L");
      }
      pids.push_back(spawnProcess(run.argv(arguments), run.options()));
    }
    for (const int pid : pids) EXPECT_GE(waitProcess(pid), 0);
    const std::vector<std::string> held = serverPaths(server);
    ASSERT_FALSE(server.command("fonts").empty()) << "the server died in round " << round;
    EXPECT_EQ(listedPaths(bankvox({"-L"}).out), held) << "round " << round;
  }
}

// The shortest sessions a user makes, back to back: FluidSynth 2.6.0 died
// of them within tens of runs while they ended as soon as they could.
TEST_F(FluidVersions, HundredsOfShortRunsBackToBackLeaveTheServerAlive) {
  ASSERT_EQ(bankvox({"2", kTim}).exitStatus, 0);
  for (int i = 0; i < 150; ++i) {
    const ProcessResult report = bankvox({"-i"});
    ASSERT_EQ(report.exitStatus, 0) << "run " << i << ": " << report.out << report.err;
    const ProcessResult listed = bankvox({"-l"});
    ASSERT_EQ(listed.out, "[  2] TimGM6mb1.sf2\n") << "run " << i << ": " << listed.err;
  }
  EXPECT_EQ(server.command("fonts"), (std::vector<std::string>{"ID  Name", " 1  " + kTim}));
}

// Runs that wait for another's conversation with the server go on where it
// left the server and the store, whatever the order they then get in.
TEST_F(FluidDevice, RunsThatWaitForTheServerEndConsistent) {
  ASSERT_EQ(bankvox({"3", kTim}).exitStatus, 0);
  const std::string lock = run.store().substr(0, run.store().rfind('/')) + "/server-127.0.0.1-" +
                           std::to_string(server.port()) + ".lock";
  const int held = open(lock.c_str(), O_RDWR | O_CLOEXEC);  // the runs must not inherit it
  ASSERT_GE(held, 0) << lock;
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  // Meanwhile another client changes the server behind bankvox's back.
  ASSERT_GT(server.load(kTim, 9), 0);
  const std::vector<std::vector<std::string>> runs = {
      {"5", kTim}, {"-c", "3"}, {"-C"}, {"7", kTim}};
  ProcessOptions options = run.options();
  options.environment["SFMAN_DEBUG"] = "1";
  std::vector<int> pids;
  std::vector<std::string> errs;
  for (const std::vector<std::string>& arguments : runs) {
    errs.push_back(run.dir().file("err" + std::to_string(errs.size())));
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$@\" 2>\"$0\"", errs.back()};
    std::vector<std::string> all = {"-nt", "-n", "1"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    for (const std::string& argument : run.argv(all)) argv.push_back(argument);
    pids.push_back(spawnProcess(argv, options));
  }
  // Every run has found the server taken before any of them gets it.
  const auto readErr = [](const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  for (const std::string& err : errs) {
    waitFor([&] { return readErr(err).find("talks to the server; waiting") != std::string::npos; });
    EXPECT_NE(readErr(err).find("talks to the server; waiting"), std::string::npos) << readErr(err);
  }
  close(held);
  // `-c 3` after `-C` finds nothing to clear: 1, never a device error.
  for (size_t i = 0; i < pids.size(); ++i) {
    const int status = waitProcess(pids[i]);
    EXPECT_TRUE(status == 0 || status == 1) << readErr(errs[i]);
  }
  EXPECT_EQ(listedPaths(bankvox({"-L"}).out), serverPaths(server));
}

// A file replaced by another font while the server was down is read again
// before it is restored: another name is taken, other banks forget it.
TEST_F(FluidDevice, ARestoreReadsEachFileAgain) {
  SoundFontFixture first;
  first.name = "First";
  writeSoundFont(run.dir().file("a.sf2"), first);
  writeSoundFont(run.dir().file("b.sf2"), first);
  ASSERT_EQ(bankvox({"3", "a"}).exitStatus, 0);
  ASSERT_EQ(bankvox({"7", "b"}).exitStatus, 0);
  SoundFontFixture renamed = first;
  renamed.name = "Renamed";
  writeSoundFont(run.dir().file("a.sf2"), renamed);
  SoundFontFixture wider = first;
  wider.presetBanks = {0, 1};
  writeSoundFont(run.dir().file("b.sf2"), wider);
  ASSERT_TRUE(server.restart());
  const ProcessResult result = bankvox({"-l"});
  EXPECT_EQ(result.out, "[  3] Renamed\n");
  EXPECT_NE(result.err.find("bank 7 (" + run.dir().file("b.sf2") +
                            ") cannot be restored and is forgotten: the file now occupies banks "
                            "7-8, not 7"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(server.command("fonts").size(), 2u);
}

// The server's lock holds when its file is deleted, and two spellings of
// one server are one server: one lock, one store (an older store named
// after the spelling is carried over).
TEST_F(FluidDevice, OneServerHasOneLockAndOneStoreHoweverItIsNamed) {
  const std::string port = std::to_string(server.port());
  const std::string folder = run.store().substr(0, run.store().rfind('/'));
  auto twoSpellings = [&](const std::string& timeout) {
    run.config("[[device]]\n[[device]]\ntype = \"fluidsynth\"\nport = " + port +
               "\ntimeout = " + timeout +
               "\n[[device]]\ntype = \"fluidsynth\"\nhost = \"LocalHost\"\nport = " + port +
               "\ntimeout = " + timeout + "\n");
  };
  twoSpellings("30");
  ASSERT_EQ(runInProcess(run, {"-nt", "-n", "1", "3", kTim}).exitStatus, 0);
  EXPECT_EQ(runInProcess(run, {"-nt", "-n", "2", "-l"}).out, "[  3] TimGM6mb1.sf2\n");
  ASSERT_EQ(runInProcess(run, {"-nt", "-n", "2", "5", kTim}).exitStatus, 0);
  EXPECT_EQ(runInProcess(run, {"-nt", "-n", "1", "-l"}).out,
            "[  3] TimGM6mb1.sf2\n[  5] TimGM6mb1.sf2\n");
  EXPECT_EQ(serverPaths(server), (std::vector<std::string>{kTim, kTim}));

  // Held as another run of ours holds it, the lock file deleted.
  std::unique_ptr<sfman::FileLock> held;
  std::string note;
  ASSERT_EQ(sfman::tryLockName("server-127.0.0.1-" + port, held, note),
            sfman::NameLockTry::Granted);
  ASSERT_EQ(note, "");
  std::remove((folder + "/server-127.0.0.1-" + port + ".lock").c_str());
  twoSpellings("0.3");
  for (const char* device : {"1", "2"}) {
    const ProcessResult busy = runInProcess(run, {"-nt", "-n", device, "7", kTim});
    EXPECT_EQ(busy.out, std::string("Error trying to open SoundFont device number ") + device +
                            ". Device Busy\n");
    EXPECT_NE(busy.err.find("another bankvox run talks to the server"), std::string::npos)
        << busy.err;
  }
  held.reset();
  EXPECT_EQ(runInProcess(run, {"-nt", "-n", "2", "-l"}).out,
            "[  3] TimGM6mb1.sf2\n[  5] TimGM6mb1.sf2\n");

  // A store that an older version named after the spelling.
  const std::string canonical = folder + "/fluidsynth-127.0.0.1-" + port + ".json";
  ASSERT_EQ(
      std::rename(canonical.c_str(), (folder + "/fluidsynth-LocalHost-" + port + ".json").c_str()),
      0);
  twoSpellings("30");
  EXPECT_EQ(runInProcess(run, {"-nt", "-n", "2", "-l"}).out,
            "[  3] TimGM6mb1.sf2\n[  5] TimGM6mb1.sf2\n");
  EXPECT_TRUE(fileExists(canonical));
}

// Anyone may bind any abstract name: another user who binds the name of
// the server's lock, listens on it or jams its queue stops none of the
// user's runs, which the lock file then keeps apart.
// A server on this machine whose listening socket is another user's (uid
// 65534 plays one) gets nothing of a run: it is refused with one line that
// names its owner, unless the devices file names that owner. A device
// without a port reaches the user's own server wherever it listens: on
// 9800, and on 9801 once another user's server took 9800.
TEST_F(FluidDevice, AnotherUsersServerIsRefusedAndTheUsersOwnIsFoundWhereItListens) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
  ASSERT_TRUE(server.stop());  // the only servers here are this test's
  const std::vector<std::string> empty = {"no SoundFont loaded (try load)"};
  const std::string portless = "[[device]]\n[[device]]\ntype = \"fluidsynth\"\ntimeout = 600\n";
  FluidServer own(9800);
  ASSERT_TRUE(own.start());
  run.config(portless);
  ProcessResult result = bankvox({"3", kTim});
  EXPECT_EQ(result.out, "[  3]  " + kTim + "\n") << result.err;
  EXPECT_EQ(own.command("fonts").size(), 2u);
  // The next server takes the port: no connection may hold it.
  ASSERT_TRUE(own.stop());

  FluidServer theirs(9800);
  theirs.runAs(65534);
  ASSERT_TRUE(theirs.start());
  const std::string named = portless + "port = 9800\n";
  const std::string refusal = "the server listening on port 9800 belongs to nobody, another user; "
                              "it is not used (owner = \"nobody\" in the devices file trusts it)\n";
  for (const std::string& config : {named, portless}) {
    run.config(config);
    result = bankvox({"-L"});
    EXPECT_EQ(result.out, "Error trying to open SoundFont device number 1. Access Not Permitted\n");
    const std::string name = config == named ? "FluidSynth 127.0.0.1:9800" : "FluidSynth 127.0.0.1";
    EXPECT_EQ(result.err, "sfman: " + name + " (127.0.0.1:9800): " + refusal);
    EXPECT_EQ(theirs.command("fonts"), empty);
  }
  // Named as the server's owner, it is the device's server like any other
  // (and gets back the bank the store keeps for port 9800).
  run.config(named + "owner = \"nobody\"\n");
  result = bankvox({"5", kTim});
  EXPECT_EQ(result.out, "[  5]  " + kTim + "\n") << result.err;
  const std::vector<std::string> theirsHolds = theirs.command("fonts");
  EXPECT_GE(theirsHolds.size(), 2u);

  // The user's own server, moved to 9801 by the other one on 9800.
  FluidServer moved(9801);
  ASSERT_TRUE(moved.start());
  run.config(portless);
  result = bankvox({"7", kTim});
  EXPECT_EQ(result.out, "[  7]  " + kTim + "\n") << result.err;
  EXPECT_GE(moved.command("fonts").size(), 2u);
  EXPECT_EQ(theirs.command("fonts"), theirsHolds);
  EXPECT_NE(bankvox({"-i"}).out.find("FluidSynth 127.0.0.1\n"), std::string::npos);
}

TEST_F(FluidDevice, AnotherUsersHoldOnTheLockNameStopsNoRun) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const std::string name =
      "bankvox-" + std::to_string(getuid()) + "-server-127.0.0.1-" + std::to_string(server.port());
  enum class Hold { Bound, Jammed, Listening };
  const std::pair<Hold, const char*> cases[] = {
      {Hold::Bound, "does not say whose it is"},
      {Hold::Jammed, "does not say whose it is"},
      {Hold::Listening, "another user's process (uid 65534)"},
  };
  // Short enough that a run kept waiting for the name fails in time.
  configure("", "20");
  run.options().environment["SFMAN_DEBUG"] = "1";
  int bank = 1;
  for (const auto& [hold, note] : cases) {
    SCOPED_TRACE(note);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t other = fork();
    if (other == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::memcpy(address.sun_path + 1, name.data(), name.size());
      const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) _exit(1);
      if (hold != Hold::Bound && listen(fd, hold == Hold::Jammed ? 0 : 8) != 0) _exit(1);
      // A queue of none, filled by a connection of its own.
      const int filler = socket(AF_UNIX, SOCK_STREAM, 0);
      if (hold == Hold::Jammed &&
          connect(filler, reinterpret_cast<sockaddr*>(&address), length) != 0)
        _exit(1);
      if (write(ready[1], "r", 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the other user's process could not hold the name";
    close(ready[0]);
    const ProcessResult loaded = bankvox({std::to_string(bank), kTim});
    EXPECT_EQ(loaded.exitStatus, 0) << loaded.out << loaded.err;
    EXPECT_NE(loaded.err.find(note), std::string::npos) << loaded.err;
    EXPECT_NE(loaded.err.find("the lock file alone keeps runs apart"), std::string::npos)
        << loaded.err;
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
    ++bank;
  }
  EXPECT_EQ(server.command("fonts").size(), 4u);
}

// How the device's store and the server differ: records without their
// font or under another id, fonts of ours that no record names, unloads
// still owed. Empty when they agree.
std::string storeAgainstServer(const std::string& store, FluidServer& server) {
  sfman::BankState state;
  std::string why;
  if (!fileExists(store))
    return server.command("fonts").size() > 1 ? "no store, fonts on the server" : "";
  if (!sfman::decodeState(readFile(store), state, why)) return "store: " + why;
  std::set<std::pair<int64_t, std::string>> recorded, held;
  for (const sfman::FontRecord& f : state.fonts()) recorded.insert({f.fontId, f.path});
  for (const std::string& line : server.command("fonts")) {
    const size_t gap = line.find("  ");
    if (line == "ID  Name" || gap == std::string::npos) continue;
    held.insert({std::stoll(line.substr(0, gap)), line.substr(gap + 2)});
  }
  std::string differences;
  for (const auto& [id, path] : recorded)
    if (!held.count({id, path}))
      differences += "recorded, not held: " + std::to_string(id) + " " + path + "\n";
  for (const auto& [id, path] : held)
    if (!recorded.count({id, path}))
      differences += "held, not recorded: " + std::to_string(id) + " " + path + "\n";
  if (recorded.size() != state.fonts().size()) differences += "two records on one font\n";
  if (!state.unloads().empty()) differences += "unloads still owed\n";
  return differences;
}

// A run killed before any step that changes the disk or talks to the
// server (a load, a replacing load, -c, -C, a restore) leaves, after the
// next open, a store that equals the server.
TEST_F(FluidVersions, AKillAtAnyStepLeavesStoreAndServerAgreeingAfterTheNextOpen) {
  // Where versions part here is 2.6.0's client start, which a client
  // killed early crashes unless the session is ended for it: the sweep
  // runs on Debian's server and from 2.6.0 on, not on the releases
  // between.
  if (FluidServer::binary() != FluidServer::debianBinary() && FluidServer::release() < 20600)
    GTEST_SKIP() << "the kill sweep runs on Debian's server and on 2.6.0 and later";
  const std::string other = run.dir().file("other.sf2");
  { std::ofstream(other, std::ios::binary) << readFile(kTim); }
  const std::string store = run.store().substr(0, run.store().rfind('/')) +
                            "/fluidsynth-127.0.0.1-" + std::to_string(server.port()) + ".json";
  struct Scenario {
    const char* label;
    std::vector<std::vector<std::string>> before;
    bool restart;  // the server restarts: the killed run restores
    std::vector<std::string> killed;
  };
  const Scenario scenarios[] = {
      {"a load", {}, false, {"3", kTim}},
      {"a replacing load", {{"3", kTim}}, false, {"3", other}},
      {"-c", {{"3", kTim}, {"5", other}}, false, {"-c", "3"}},
      {"-C", {{"3", kTim}, {"5", other}}, false, {"-C"}},
      // Restored in bank order, bank 3's font gets the id that bank 5's had.
      {"a restore", {{"5", other}, {"3", kTim}}, true, {"-l"}},
  };
  auto unloadAll = [&] {
    for (const std::string& line : server.command("fonts")) {
      const size_t gap = line.find("  ");
      if (line != "ID  Name" && gap != std::string::npos)
        server.command("unload " + line.substr(0, gap));
    }
  };
  for (const Scenario& scenario : scenarios) {
    for (int at = 1;; ++at) {
      ASSERT_LT(at, 400) << scenario.label << ": the run was killed at every step";
      unloadAll();
      std::remove(store.c_str());
      for (const auto& arguments : scenario.before) ASSERT_EQ(bankvox(arguments).exitStatus, 0);
      if (scenario.restart) {
        ASSERT_TRUE(server.restart());
      }
      run.options().environment["LD_PRELOAD"] = KILL_HELPER_PATH;
      run.options().environment["BANKVOX_KILL_AT"] = std::to_string(at);
      run.options().environment["ASAN_OPTIONS"] = "verify_asan_link_order=0";
      const ProcessResult killed = bankvoxProcess(scenario.killed);
      run.options().environment.erase("LD_PRELOAD");
      run.options().environment.erase("BANKVOX_KILL_AT");
      // FluidSynth 2.6.0 dies of a session that ends too soon after it
      // began: the connection's keeper ends a killed run's session for it.
      ASSERT_FALSE(server.command("fonts").empty())
          << scenario.label << ": the server died of a run killed at step " << at;
      const ProcessResult next = bankvox({"-L"});
      EXPECT_EQ(next.err.find("overlaps"), std::string::npos)
          << scenario.label << " at " << at << ": " << next.err;
      EXPECT_EQ(storeAgainstServer(store, server), "")
          << scenario.label << ", killed at step " << at;
      if (killed.signal == 0) break;  // past the last step: the run went through
    }
  }
}

// A load whose run was cut off before the reply is left pending in the
// store: the next run records it if the server holds the font, and drops
// it once its deadline has passed if the server does not.
TEST_F(FluidDevice, APendingLoadIsSettledByTheNextRun) {
  ASSERT_EQ(bankvox({"2", kTim}).exitStatus, 0);
  const std::string store = run.store().substr(0, run.store().rfind('/')) +
                            "/fluidsynth-127.0.0.1-" + std::to_string(server.port()) + ".json";
  sfman::BankState state;
  std::string why;
  ASSERT_TRUE(sfman::decodeState(readFile(store), state, why)) << why;
  sfman::FontRecord pending;
  pending.bank = 5;
  pending.path = kTim;
  pending.name = "TimGM6mb.sf2";
  pending.banks = {5, 6};    // as the cut-off run read them from the file
  pending.pendingUntil = 1;  // long past
  state.addPending(pending);
  pending.bank = 7;
  pending.path = run.dir().file("never.sf2");
  pending.banks = {7};
  state.addPending(pending);
  writeFile(store, sfman::encodeState(state));
  ASSERT_GT(server.load(kTim, 5), 0);  // the reply the cut-off run never read
  EXPECT_EQ(bankvox({"-L"}).out,
            "[  2] TimGM6mb1.sf2 (" + kTim + ")\n[  5] TimGM6mb1.sf2 (" + kTim + ")\n");
  ASSERT_TRUE(sfman::decodeState(readFile(store), state, why)) << why;
  EXPECT_TRUE(state.pending().empty());
  ASSERT_NE(state.occupant(5), nullptr);
  EXPECT_EQ(state.occupant(5)->banks, (std::vector<uint16_t>{5, 6}));  // settled, not adopted
  EXPECT_EQ(listedPaths(bankvox({"-L"}).out), serverPaths(server));
}

// A pad byte after LIST sdta, as RIFF asks after a list of odd size.
void padAfterSdta(std::vector<uint8_t>& b) {
  const size_t list = findChunk(b, "sdta") - 8;
  const uint32_t size = static_cast<uint32_t>(b[list + 4] | b[list + 5] << 8);
  b.insert(b.begin() + static_cast<long>(list + 8 + size), 0);
  putU32(b, 4, static_cast<uint32_t>(b.size() - 8));
}

// The sample 0 record of a built font.
size_t sampleRecord0(const std::vector<uint8_t>& b) { return findChunk(b, "shdr") + 8; }
// Where a copied SF3 sample's stream begins in the file.
size_t firstStream(const std::vector<uint8_t>& b) {
  const size_t r = sampleRecord0(b);
  return findChunk(b, "smpl") + 8 +
         (size_t{b[r + 20]} | size_t{b[r + 21]} << 8 | size_t{b[r + 22]} << 16);
}

// The reader's verdict and preset banks against the server's own, on real
// SoundFonts and on damage both must refuse or both accept; where the
// server's versions part, the newest one's verdict is ours, and older
// servers refuse what it plays. No file of a crash shape is sent.
TEST_F(FluidVersions, TheReaderAndTheServerAgree) {
  struct File {
    std::string label, path;
    bool olderRefuses = false;  // FluidSynth before 2.5 refuses what we take
  };
  std::vector<File> files;
  for (const char* path :
       {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/FluidR3_GS.sf2",
        "/usr/share/sounds/sf3/FluidR3Mono_GM.sf3"})
    if (fileExists(path)) files.push_back({path, path});
  auto fixture = [&](const std::string& label, SoundFontFixture f,
                     void (*damage)(std::vector<uint8_t>&), bool olderRefuses = false) {
    std::vector<uint8_t> bytes = buildSoundFont(f);
    damage(bytes);
    const std::string path = run.dir().file("shape" + std::to_string(files.size()) + ".sf2");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    files.push_back({label, path, olderRefuses});
  };
  auto none = [](std::vector<uint8_t>&) {};
  SoundFontFixture odd;
  odd.sampleBytes = 1001;
  odd.padOddChunks = false;
  odd.presetBanks = {0, 3};
  fixture("odd sizes without pad bytes", odd, none);
  SoundFontFixture stray;
  stray.infoStrayBytes = 3;
  fixture("stray bytes in LIST INFO", stray, none);
  fixture("instrument index at the terminal record", {},
          [](std::vector<uint8_t>& b) { putU16(b, findChunk(b, "pgen") + 8 + 2, 1); });
  fixture("terminal bag index short", {},
          [](std::vector<uint8_t>& b) { putU16(b, findChunk(b, "phdr") + 8 + 38 + 24, 0); });
  fixture("first sdta chunk not smpl", {},
          [](std::vector<uint8_t>& b) { b[findChunk(b, "smpl") + 3] = 'X'; });
  fixture("first bag index not 0", {},
          [](std::vector<uint8_t>& b) { putU16(b, findChunk(b, "phdr") + 8 + 24, 1); });
  SoundFontFixture noSamples;
  noSamples.sampleBytes = 0;
  fixture("samples without sample data", noSamples,
          [](std::vector<uint8_t>& b) { putU32(b, findChunk(b, "shdr") + 8 + 24, 10); });
  fixture("pdta size near 2^32", {},
          [](std::vector<uint8_t>& b) { putU32(b, findChunk(b, "pdta") - 4, 0xFFFFFFF8u); });
  SoundFontFixture oddBeforeSm24;
  oddBeforeSm24.sampleBytes = 1001;
  oddBeforeSm24.padOddChunks = false;
  oddBeforeSm24.sample24Bytes = 32;
  fixture("odd smpl without its pad byte before sm24", oddBeforeSm24, none);
  fixture("odd smpl without its pad byte before sm24, the list padded", oddBeforeSm24,
          padAfterSdta);
  SoundFontFixture sm24;
  sm24.sample24Bytes = 32;
  fixture("LIST sdta one byte short, into sm24", sm24,
          [](std::vector<uint8_t>& b) { putU32(b, findChunk(b, "sdta") - 4, 115); });
  fixture("unknown sample type bits in version 2", {},
          [](std::vector<uint8_t>& b) { putU16(b, findChunk(b, "shdr") + 8 + 44, 0x21); });
  // INFO, where the versions part.
  auto withInfo = [](std::string id, size_t size, bool pad = true) {
    SoundFontFixture f;
    f.moreInfo.push_back({std::move(id), std::vector<uint8_t>(size, 'i'), pad});
    return f;
  };
  fixture("unknown INFO id, not printable", withInfo("\x01\x02\x03\x04", 4), none, true);
  fixture("INFO string over 256 bytes", withInfo("ICOP", 300), none, true);
  fixture("DMOD of 10 bytes", withInfo("DMOD", 10), none, true);
  fixture("DMOD of 20 bytes", withInfo("DMOD", 20), none, true);
  fixture("DMOD of 5 bytes", withInfo("DMOD", 5), none);
  fixture("odd INFO chunk without its pad byte", withInfo("zzzz", 3, false), none);
  fixture("an empty INFO string", withInfo("ICMT", 0), none);
  fixture("an id 2.3 knows, empty, in INFO", withInfo("smpl", 0), none, true);
  SoundFontFixture noVersion;
  noVersion.withVersion = false;
  fixture("no version chunk", noVersion, none);
  fixture(
      "a damaged version chunk id", {},
      [](std::vector<uint8_t>& b) { b[findChunk(b, "ifil") + 3] = 'L'; }, true);
  // The Ogg bit without a mono, right or left bit: plain mono words, even
  // where a flagged sample would crash the synth.
  fixture("Ogg-flagged without a channel, past the words", {}, [](std::vector<uint8_t>& b) {
    putU32(b, findChunk(b, "shdr") + 8 + 24, 40);
    putU16(b, findChunk(b, "shdr") + 8 + 44, 0x10);
  });
  // SF2 data with the Ogg bit: played as the words it points at.
  fixture("Ogg-flagged sample within smpl's words", {}, [](std::vector<uint8_t>& b) {
    putU32(b, sampleRecord0(b) + 24, 32);
    putU16(b, sampleRecord0(b) + 44, 0x11);
  });
  fixture("Ogg-flagged sample with unknown type bits", {}, [](std::vector<uint8_t>& b) {
    putU32(b, sampleRecord0(b) + 24, 40);
    putU16(b, sampleRecord0(b) + 44, 0xFF);
  });
  fixture("stray bytes after shdr in LIST pdta", {}, [](std::vector<uint8_t>& b) {
    const size_t pdta = findChunk(b, "pdta") - 8;
    b.insert(b.end(), 4, 0);
    putU32(b, pdta + 4, static_cast<uint32_t>(b.size() - pdta - 8));
    putU32(b, 4, static_cast<uint32_t>(b.size() - 8));
  });
  // Compressed streams damaged before their last page.
  const std::string sf3 = "/usr/share/sounds/sf3/FluidR3Mono_GM.sf3";
  if (fileExists(sf3)) {
    const SoundFontFixture real = fixtureFrom(sf3, 2);
    fixture("SF3 stream whose first page lacks beginning of stream", real,
            [](std::vector<uint8_t>& b) {
              b[firstStream(b) + 5] = 0;
              setOggCrc(b, firstStream(b));
            });
    fixture("SF3 stream whose start moved", real, [](std::vector<uint8_t>& b) {
      putU32(b, sampleRecord0(b) + 20,
             static_cast<uint32_t>(firstStream(b) + 60 - findChunk(b, "smpl") - 8));
    });
    fixture("SF3 stream whose first page has another serial", real, [](std::vector<uint8_t>& b) {
      b[firstStream(b) + 14] ^= 1;
      setOggCrc(b, firstStream(b));
    });
  }

  const int release = FluidServer::release();
  ASSERT_NE(release, 0) << FluidServer::binary() << " --version";
  for (const File& file : files) {
    sfman::FileSource source(file.path);
    const sfman::SoundFontResult ours = sfman::readSoundFont(source);
    const int64_t loaded = server.load(file.path);
    const bool expected = ours.ok && !(file.olderRefuses && release < 20500);
    EXPECT_EQ(expected, loaded > 0) << file.label << " (" << release << "): " << ours.describe();
    if (loaded <= 0 || !ours.ok) continue;
    const std::string id = std::to_string(loaded);
    std::set<int> banks;
    for (const std::string& line : server.command("inst " + id))
      banks.insert(std::stoi(line.substr(0, 3)));
    EXPECT_EQ(std::vector<int>(banks.begin(), banks.end()),
              std::vector<int>(ours.info.presetBanks.begin(), ours.info.presetBanks.end()))
        << file.label;
    server.command("unload " + id);
  }
}

// A file our reader refuses goes to the server when the synth finds its
// banks there and does not die of it; the server's answer decides, and its
// refusal is reported with our reader's. A file whose tables cannot be
// found is refused here.
TEST_F(FluidVersions, TheServerJudgesWhatOurReaderRefuses) {
  SoundFontFixture stray;
  stray.infoStrayBytes = 4;
  writeSoundFont(run.dir().file("stray.sf2"), stray);
  std::vector<uint8_t> bytes = buildSoundFont({});
  bytes[findChunk(bytes, "pdta") + 1] = 'X';
  std::ofstream(run.dir().file("lost.sf2"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  run.options().environment["SFMAN_DEBUG"] = "1";

  ProcessResult result = bankvox({"2", "stray"});
  EXPECT_EQ(result.out, "Error: Couldn't load bank 2. Format Invalid\n");
  EXPECT_NE(
      result.err.find("stray.sf2: our reader refuses it (LIST INFO: 4 stray bytes at its end"),
      std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("stray.sf2: the server could not load it; the file has: our reader "
                            "refuses it: LIST INFO: 4 stray bytes"),
            std::string::npos)
      << result.err;

  result = bankvox({"2", "lost"});
  EXPECT_EQ(result.out, "Error: Couldn't load bank 2. Format Invalid\n");
  EXPECT_EQ(result.err.find("the server judges it"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("the server could not load it"), std::string::npos) << result.err;
  EXPECT_EQ(server.command("fonts"), std::vector<std::string>{"no SoundFont loaded (try load)"});
  EXPECT_EQ(bankvox({"-l"}).out, "");
}

// A file the server would die of is never sent: both device types refuse
// it with the same line, and the server still answers afterwards.
TEST_F(FluidDevice, AFileThatCrashesTheServerIsNeverSent) {
  SoundFontFixture crash;
  crash.versionMajor = 2;
  crash.sampleBytes = 10;
  crash.oggSamples = {1000};
  writeSoundFont(run.dir().file("crash.sf2"), crash);
  for (const std::string device : {"0", "1"}) {
    const ProcessResult result = runInProcess(run, {"-nt", "-n", device, "2", "crash"});
    EXPECT_EQ(result.out, "Error: Couldn't load bank 2. Format Invalid\n") << device;
    EXPECT_NE(result.err.find("sample 0 (Sample 0) is flagged Ogg Vorbis in a file that says "
                              "version 2.1, where smpl is read as 598 16-bit words, and its "
                              "offsets 10-1197 run past them; FluidSynth crashes on it"),
              std::string::npos)
        << result.err;
  }
  EXPECT_EQ(server.command("fonts"), std::vector<std::string>{"no SoundFont loaded (try load)"})
      << "the server no longer answers, or holds a font";
}

// A few real samples of Debian's SF3 with its INFO list, whose chunks have
// odd sizes: the whole file takes the server up to half a minute to decode
// on a loaded machine, for each server version.
TEST_F(FluidVersions, ACompressedSoundFontWithOddChunksLoads) {
  const std::string debian = "/usr/share/sounds/sf3/FluidR3Mono_GM.sf3";
  if (!fileExists(debian)) GTEST_SKIP() << debian << " is not installed";
  SoundFontFixture fixture = fixtureFrom(debian, 3);
  ASSERT_EQ(fixture.copiedSamples.size(), 3u);
  fixture.presetBanks = {0, 1};
  const std::string mono = run.dir().file("mono.sf3");
  writeSoundFont(mono, fixture);
  EXPECT_EQ(bankvox({"2", mono}).out, "[  2]  " + mono + "\n");
  EXPECT_EQ(bankvox({"-l"}).out, "[  2] FluidR3Mono_GM.sf3\n");
  EXPECT_EQ(bankvox({"-c", "3"}).out,
            "Error: Bank number 3 is owned by bank 2 and can not be cleared\n");
}

TEST_F(FluidDevice, AStoppedServerAndAFontItCannotShowAreNamed) {
  ASSERT_EQ(bankvox({"3", kTim}).exitStatus, 0);
  // The server loads a font of its own over banks bankvox holds.
  SoundFontFixture wide;
  wide.presetBanks = {0, 1};
  const std::string other = run.dir().file("other.sf2");
  writeSoundFont(other, wide);
  const int64_t loaded = server.load(other, 3);
  ASSERT_GT(loaded, 0);
  const std::string id = std::to_string(loaded);
  auto result = bankvox({"-L"});
  EXPECT_EQ(result.out, "[  3] TimGM6mb1.sf2 (" + kTim + ")\n");
  EXPECT_EQ(result.err, "sfman: FluidSynth 127.0.0.1:" + std::to_string(server.port()) + ": font " +
                            id + " (" + other +
                            ") overlaps bank 3 that bankvox holds; it is not listed, saved or "
                            "cleared\n");
  server.kill();
  result = bankvox({"-l"});
  EXPECT_EQ(result.out, "Error trying to open SoundFont device number 1. Device Not Found\n");
  const std::string address = "127.0.0.1:" + std::to_string(server.port());
  EXPECT_EQ(result.err,
            "sfman: FluidSynth " + address + " (" + address + "): connection refused\n");
  // The report's line for it has no name; the library's line names it.
  result = runInProcess(run, {"-nt", "-i"});
  EXPECT_NE(result.out.find("   [1] (busy) \nError: Couldn't open device 1. Device Not Found\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.err,
            "sfman: FluidSynth " + address + " (" + address + "): connection refused\n");
}

// The server dies while a load is on its way: a relay keeps the load's
// reply from the run, so the server is killed before it answers, however
// fast it loads.
TEST_F(FluidDevice, AServerThatDiesGivesErrorLinesNotACrash) {
  ShellProxy relay(19822, server.port());
  ASSERT_TRUE(relay.listening());
  relay.holdLoadReplies(true);
  run.config("[[device]]\n[[device]]\ntype = \"fluidsynth\"\nport = 19822\ntimeout = 600\n");
  const int pid = spawnProcess(run.argv({"-nt", "-n", "1", "1", kTim}), run.options());
  ASSERT_TRUE(waitFor([&] { return relay.loadsSent() > 0; }));
  ASSERT_EQ(relay.loadsSent(), 1);
  server.kill();
  EXPECT_EQ(waitProcess(pid), 1);
  const auto result = bankvox({"-l"});
  EXPECT_EQ(result.out, "Error trying to open SoundFont device number 1. Device Not Found\n");
  EXPECT_EQ(result.exitStatus, 3);
}

// A load that the server still works on when the run's deadline comes is
// awaited, not reported failed: the relay passes its reply on only twice
// the deadline after the load came, while the process behind the port (the
// relay's, this test's) works. With nothing at work behind the port, the
// deadline ends the run as before, and says so.
TEST_F(FluidDevice, ALoadTheServerStillWorksOnIsAwaitedPastTheDeadline) {
  ShellProxy relay(19823, server.port());
  ASSERT_TRUE(relay.listening());
  run.config("[[device]]\n[[device]]\ntype = \"fluidsynth\"\nport = 19823\ntimeout = 1\n");
  relay.delayLoadReplies(std::chrono::seconds(2));
  std::atomic<bool> working{true};
  std::thread worker([&] {
    volatile uint64_t spins = 0;
    while (working) spins = spins + 1;
  });
  const ProcessResult slow = bankvox({"3", kTim});
  working = false;
  worker.join();
  EXPECT_EQ(slow.out, "[  3]  " + kTim + "\n") << slow.err;
  EXPECT_EQ(bankvox({"-l"}).out, "[  3] TimGM6mb1.sf2\n");

  relay.delayLoadReplies(std::chrono::seconds(60));
  const ProcessResult idle = bankvox({"4", kTim});
  EXPECT_EQ(idle.out, "Error: Couldn't load bank 4. Device Busy\n");
  EXPECT_NE(idle.err.find("no reply before the deadline, and the server is not at work (stopped "
                          "or hung)"),
            std::string::npos)
      << idle.err;
}

TEST_F(FluidDevice, AServerThatNeverAnswersTimesOut) {
  const int listener = loopbackListener(19900);
  ASSERT_GE(listener, 0);
  run.config("[[device]]\ntype = \"fluidsynth\"\nport = 19900\ntimeout = 0.3\n");
  const auto result = runInProcess(run, {"-nt", "-l"});
  EXPECT_EQ(result.out, "Error trying to open SoundFont device number 0. Device Busy\n");
  close(listener);
}

TEST_F(FluidDevice, SeveralServersAndAVirtualDeviceAtOnce) {
  FluidServer second(19812);
  ASSERT_TRUE(second.start());
  run.config("[[device]]\n[[device]]\ntype = \"fluidsynth\"\nport = 19811\n"
             "[[device]]\ntype = \"fluidsynth\"\nport = 19812\nname = \"Rack B\"\n");
  ASSERT_EQ(runInProcess(run, {"-nt", "-n", "0", "1", kTim}).exitStatus, 0);
  ASSERT_EQ(runInProcess(run, {"-nt", "-n", "1", "2", kTim}).exitStatus, 0);
  ASSERT_EQ(runInProcess(run, {"-nt", "-n", "2", "3", kTim}).exitStatus, 0);
  EXPECT_EQ(runInProcess(run, {"-nt", "-n", "2", "-l"}).out, "[  3] TimGM6mb1.sf2\n");
  EXPECT_EQ(runInProcess(run, {"-nt", "-n", "1", "-l"}).out, "[  2] TimGM6mb1.sf2\n");
  EXPECT_EQ(runInProcess(run, {"-nt", "-l"}).out, "[  1] TimGM6mb1.sf2\n");
  EXPECT_EQ(second.command("inst 1").front(), "003-000 Piano 1");
  const auto report = runInProcess(run, {"-nt", "-i"}).out;
  EXPECT_NE(report.find("   [0] (free) Virtual SoundFont Device\n   [1] (free) FluidSynth "
                        "127.0.0.1:19811\n   [2] (free) Rack B\n"),
            std::string::npos)
      << report;
}

}  // namespace
}  // namespace bankvox::testing

namespace bankvox::testing {
namespace {

// A shell that speaks like FluidSynth until a load, then answers with
// garbage or drops the connection in the middle of its reply.
// 200,000 fonts, each answering its `inst` slowly.
std::string manyFonts() {
  std::string reply = "ID  Name\n";
  for (int id = 200000; id > 0; --id) {
    const std::string number = std::to_string(id);
    reply.append(" ").append(number).append("  /sf/f").append(number).append(".sf2\n");
  }
  return reply;
}

class MisbehavingShell {
 public:
  MisbehavingShell(uint16_t port, std::string onLoad)
      : onLoad_(std::move(onLoad)), listener_(loopbackListener(port)) {
    bound_ = listener_ >= 0;
    thread_ = std::thread([this] { serve(); });
  }
  ~MisbehavingShell() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  bool bound() const { return bound_; }
  int instsAsked() const { return instsAsked_; }

 private:
  void serve() {
    for (;;) {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      std::string pending;
      char buffer[4096];
      bool open = true;
      while (open) {
        const ssize_t n = read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        size_t end;
        while (open && (end = pending.find('\n')) != std::string::npos) {
          const std::string line = pending.substr(0, end);
          pending.erase(0, end + 1);
          const std::string reply = replyTo(line, open);
          if (write(client, reply.data(), reply.size()) < 0) open = false;
        }
      }
      close(client);
    }
  }

  // The reply to one line as the behaviour asked for has it; `open` false
  // drops the connection after it.
  std::string replyTo(const std::string& line, bool& open) {
    if (line.rfind("echo ", 0) == 0) return line.substr(5) + "\n";
    if (line == "fonts") return fontsReply();
    if (line == "inst 2" && onLoad_ == "passing") return "inst: invalid font number\n";
    if (line.rfind("inst ", 0) == 0) {
      ++instsAsked_;
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      return "000-000 Piano\n";
    }
    if (line.rfind("set synth.dynamic-sample-loading ", 0) == 0 && onLoad_ == "no on-demand")
      return "unknown setting\n";
    if (line.rfind("load ", 0) == 0 && onLoad_ == "close") {
      open = false;
      return "loaded Sound";
    }
    if (line.rfind("load ", 0) == 0) return onLoad_ + "\n";
    return "";
  }

  std::string fontsReply() {
    if (onLoad_ == "many fonts") return manyFonts();
    if (onLoad_ == "slow fonts") {
      std::this_thread::sleep_for(std::chrono::milliseconds(1600));
      return "no SoundFont loaded (try load)\n";
    }
    if (onLoad_ == "passing" && ++listed_ == 1) return "ID  Name\nsfont is \"NULL\" for index 1\n";
    if (onLoad_ == "passing") return "ID  Name\n 2  /nowhere/b.sf2\n 1  /nowhere/a.sf2\n";
    return "no SoundFont loaded (try load)\n";
  }

  std::string onLoad_;
  int listed_ = 0;
  std::atomic<int> instsAsked_{0};
  int listener_ = -1;
  bool bound_ = false;
  std::thread thread_;
};

// A shell that answers as FluidSynth 2.6.0 does, whose connection must stay
// open a while after its first reply: it keeps its replies back while told
// to, and records every line it got and when the connection closed.
class HeldShell {
 public:
  explicit HeldShell(uint16_t port) : listener_(loopbackListener(port)) {
    bound_ = listener_ >= 0;
    if (bound_) thread_ = std::thread([this] { serve(); });
  }
  ~HeldShell() {
    release();
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }
  bool bound() const { return bound_; }
  // Replies wait until release().
  void hold() { held_ = true; }
  void release() { held_ = false; }
  size_t linesGot() {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_.size();
  }
  // Once the connection has closed: every line, and how long after the
  // shell's first and last replies it closed.
  std::vector<std::string> linesAfterTheEnd(std::chrono::steady_clock::duration& afterFirst,
                                            std::chrono::steady_clock::duration& afterLast) {
    thread_.join();
    afterFirst = closed_ - firstReply_;
    afterLast = closed_ - lastReply_;
    return lines_;
  }

 private:
  void serve() {
    const int client = accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    std::string pending, owed;
    char buffer[4096];
    for (;;) {
      pollfd entry = {client, POLLIN, 0};
      if (poll(&entry, 1, 5) > 0) {
        const ssize_t n = read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
      }
      for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        {
          std::lock_guard<std::mutex> guard(lock_);
          lines_.push_back(line);
        }
        if (line.rfind("echo ", 0) == 0)
          owed += line.substr(5) + "\n";
        else if (line == "get synth.limiter.active")
          owed += "1\n";
        else if (line == "fonts")
          owed += "no SoundFont loaded (try load)\n";
      }
      if (!held_ && !owed.empty()) {
        // Taken before the write: the client cannot have the reply earlier.
        lastReply_ = std::chrono::steady_clock::now();
        if (firstReply_ == std::chrono::steady_clock::time_point{}) firstReply_ = lastReply_;
        if (write(client, owed.data(), owed.size()) < 0) break;
        owed.clear();
      }
    }
    closed_ = std::chrono::steady_clock::now();
    close(client);
  }

  int listener_ = -1;
  bool bound_ = false;
  std::atomic<bool> held_{false};
  std::mutex lock_;
  std::vector<std::string> lines_;
  std::chrono::steady_clock::time_point firstReply_, lastReply_, closed_;
  std::thread thread_;
};

// However a run ends, its session with the server ends as the server
// needs: a reply asked for before the close is read, and the connection
// stays open a while after the first reply. A run killed or interrupted,
// or one whose deadline passed with a reply owed, leaves it to the
// connection's keeper, which asks an echo of its own and waits for it.
TEST(FluidDeviceFaults, EverySessionEndsWithNothingOwedAndHeldPastItsLastReply) {
  struct Case {
    const char* label;
    int signal;       // sent once the shell has the run's first lines; 0: none
    bool toTheGroup;  // to the run's whole process group, as Ctrl-C sends it
    const char* timeout;
    bool keeperAsks;  // the keeper's own echo comes
  };
  const Case cases[] = {
      {"killed", SIGKILL, false, "600", true},
      {"Ctrl-C to its process group", SIGINT, true, "600", true},
      {"terminated", SIGTERM, false, "600", true},
      {"its deadline passed with a reply owed", 0, false, "5", true},
      {"ended by itself", 0, false, "600", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HeldShell shell(19940);
    ASSERT_TRUE(shell.bound());
    const bool heldAtFirst = c.signal != 0 || c.keeperAsks;
    if (heldAtFirst) shell.hold();
    RealRun run;
    run.config(std::string("[[device]]\ntype = \"fluidsynth\"\nport = 19940\ntimeout = ") +
               c.timeout + "\n");
    // In a session of its own, so that a signal to its group is to it alone.
    std::vector<std::string> argv = run.argv({"-nt", "-l"});
    argv.insert(argv.begin(), "/usr/bin/setsid");
    const int pid = spawnProcess(argv, run.options());
    ASSERT_GT(pid, 0);
    if (heldAtFirst) {
      // The run's first lines are in: it has connected and asked.
      ASSERT_TRUE(waitFor([&] { return shell.linesGot() >= 2; }));
    }
    if (c.signal) kill(c.toTheGroup ? -pid : pid, c.signal);
    waitProcess(pid);
    shell.release();
    std::chrono::steady_clock::duration afterFirst, afterLast;
    const std::vector<std::string> lines = shell.linesAfterTheEnd(afterFirst, afterLast);
    const bool asked = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      return line.rfind("echo bankvox-keeper-", 0) == 0;
    });
    EXPECT_EQ(asked, c.keeperAsks);
    // A run holds the session from its first reply, a keeper that took it
    // over from the reply to its own echo.
    EXPECT_GE(c.keeperAsks ? afterLast : afterFirst, std::chrono::milliseconds(50))
        << "closed too soon";
  }
}

// Every spelling that reaches the server listening on this machine is one
// server: one lock, one store.
TEST(FluidServerIdentity, OneNameForEverySpellingOfAServer) {
  for (const char* loopback : {"localhost", "LocalHost", "127.0.0.1", "127.1.2.3", "::1", "[::1]",
                               "0:0:0:0:0:0:0:1", "0.0.0.0", "::", "::ffff:127.0.0.1",
                               "[::FFFF:127.0.0.1]", "0:0:0:0:0:ffff:7f00:1", "::ffff:0.0.0.0"}) {
    EXPECT_EQ(sfman::fluid::serverIdentity(loopback), "127.0.0.1") << loopback;
    EXPECT_TRUE(sfman::fluid::isLoopbackHost(loopback)) << loopback;
  }
  EXPECT_FALSE(sfman::fluid::isLoopbackHost("10.1.2.3"));
  EXPECT_FALSE(sfman::fluid::isLoopbackHost("::ffff:10.1.2.3"));
  // An address of one of this machine's interfaces, given to loopback in
  // this test's own network namespace.
  if (!FluidServer::unavailable().empty()) GTEST_SKIP() << FluidServer::unavailable();
  ASSERT_EQ(
      runProcess({"/usr/sbin/ip", "address", "add", "10.77.0.1/32", "dev", "lo"}, {}).exitStatus,
      0);
  EXPECT_EQ(sfman::fluid::serverIdentity("10.77.0.1"), "127.0.0.1");
  EXPECT_EQ(sfman::fluid::serverIdentity("10.1.2.3"), "10.1.2.3");
  EXPECT_EQ(sfman::fluid::serverIdentity("No-Such-Host.invalid"), "no-such-host.invalid");
}

TEST(FluidDeviceFaults, GarbageAndADroppedConnectionAreErrorsNotCrashes) {
  const std::pair<const char*, const char*> cases[] = {
      {"what is this", "Error: Couldn't load bank 1. Undefined Error"},
      {"close", "Error: Couldn't load bank 1. Device Not Found"},
  };
  for (const auto& [behaviour, line] : cases) {
    MisbehavingShell shell(19933, behaviour);
    ASSERT_TRUE(shell.bound());
    RealRun run;
    run.config("[[device]]\ntype = \"fluidsynth\"\nport = 19933\ntimeout = 5\n");
    const std::string font = run.dir().file("f.sf2");
    writeSoundFont(font, SoundFontFixture{});
    const auto result = run.run({"-nt", "1", font, "-l"});
    EXPECT_EQ(result.out, std::string(line) + "\n") << behaviour;
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.signal, 0);
  }
}

// A server that will not read samples on demand is not sent the load: the
// run says why, and the store keeps no pending load for a font never sent.
TEST(FluidDeviceFaults, AServerThatCannotLoadOnDemandIsToldNothingAndSaysWhy) {
  MisbehavingShell shell(19938, "no on-demand");
  ASSERT_TRUE(shell.bound());
  RealRun run;
  const std::string store = run.dir().file("fluid.json");
  run.config("[[device]]\ntype = \"fluidsynth\"\nport = 19938\ntimeout = 5\n"
             "samples-on-demand = true\nstore = \"" +
             store + "\"\n");
  const std::string font = run.dir().file("f.sf2");
  writeSoundFont(font, SoundFontFixture{});
  const auto result = run.run({"-nt", "1", font});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.err.find("the server cannot load samples on demand: it answered "
                            "'unknown setting'"),
            std::string::npos)
      << result.err;
  sfman::BankState state;
  std::string why;
  ASSERT_TRUE(sfman::decodeState(readFile(store), state, why)) << why;
  EXPECT_TRUE(state.pending().empty());
}

TEST(FluidDeviceFaults, SlowRepliesAndAHugeFontListEndAtTheRunsDeadline) {
  MisbehavingShell shell(19934, "many fonts");
  ASSERT_TRUE(shell.bound());
  RealRun run;
  run.config("[[device]]\ntype = \"fluidsynth\"\nport = 19934\ntimeout = 2\n");
  const auto result = runInProcess(run, {"-nt", "-l"});
  EXPECT_EQ(result.out, "Error trying to open SoundFont device number 0. Device Busy\n");
  EXPECT_EQ(result.err.rfind("sfman: FluidSynth 127.0.0.1:19934 (127.0.0.1:19934): ", 0), 0u)
      << result.err;
  EXPECT_NE(result.err.find("deadline"), std::string::npos) << result.err;
  // Each inst takes 0.4 s of the server's time, however slowly the run
  // itself goes: without one deadline for the run it asked about all the
  // 128 fonts an open may adopt.
  EXPECT_LE(shell.instsAsked(), 2 / 0.4 + 2);
}

// What a server busy with other clients answers in passing is no fault: a
// font list that does not parse is asked for again, and a font that `inst`
// no longer knows was unloaded meanwhile.
TEST(FluidDeviceFaults, PassingRepliesOfABusyServerAreNoFaults) {
  MisbehavingShell shell(19936, "passing");
  ASSERT_TRUE(shell.bound());
  RealRun run;
  run.config("[[device]]\ntype = \"fluidsynth\"\nport = 19936\ntimeout = 5\n");
  const ProcessResult result = runInProcess(run, {"-nt", "-L"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "[  0] a.sf2 (/nowhere/a.sf2)\n");
  EXPECT_EQ(result.err, "");
}

// A reply that keeps a user waiting says so on a terminal, and only there.
TEST(FluidDeviceFaults, AReplyThatTakesOverASecondShowsASignOfLife) {
  MisbehavingShell shell(19937, "slow fonts");
  ASSERT_TRUE(shell.bound());
  RealRun run;
  run.config("[[device]]\ntype = \"fluidsynth\"\nport = 19937\ntimeout = 10\n");
  ProcessResult result = run.run({"-nt", "-l"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  run.options().errorOnTerminal = true;
  result = run.run({"-nt", "-l"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(result.err.find("\rsfman: waiting for FluidSynth 127.0.0.1:19937 (127.0.0.1:19937) to "
                            "answer 'fonts' ... 1 s"),
            std::string::npos)
      << result.err;
  // The question every connection starts with is ours, not the user's: the
  // wait for it names the device alone. The listener never accepts, so
  // nothing answers that question before the run's deadline, which the
  // devices file sets four seconds past the first sign of life (a run
  // under valgrind starts slowly).
  {
    const int silent = loopbackListener(19939);
    ASSERT_GE(silent, 0);
    run.config("[[device]]\ntype = \"fluidsynth\"\nname = \"Rack A\"\nport = 19939\n"
               "timeout = 5\n");
    result = run.run({"-nt", "-l"});
    EXPECT_EQ(result.exitStatus, 3) << result.err;
    EXPECT_NE(result.err.find("\rsfman: waiting for Rack A (127.0.0.1:19939) to answer ... 1 s"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("'get'"), std::string::npos) << result.err;
    close(silent);
  }

  // A listener whose one queued connection is taken: the kernel drops the
  // next one's handshake, and connecting waits for the connect timeout.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(19938);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  const int queued = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(queued, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  run.config(
      "[[device]]\ntype = \"fluidsynth\"\nport = 19938\nconnect-timeout = 1.6\ntimeout = 10\n");
  result = run.run({"-nt", "-l"});
  EXPECT_EQ(result.exitStatus, 3);
  EXPECT_NE(result.err.find(
                "\rsfman: connecting to FluidSynth 127.0.0.1:19938 (127.0.0.1:19938) ... 1 s"),
            std::string::npos)
      << result.err;
  close(queued);
  close(listener);
}

// Runs that wait for the server's lock give up at their own deadline,
// side by side, not one after the other: the lock is held here, past all
// of theirs.
TEST(FluidDeviceFaults, ConcurrentRunsWaitingForTheServerEachEndAtTheirOwnDeadline) {
  const int listener = loopbackListener(19935);
  ASSERT_GE(listener, 0);
  RealRun run;
  run.config("[[device]]\ntype = \"fluidsynth\"\nport = 19935\ntimeout = 1.5\n");
  std::unique_ptr<sfman::FileLock> held;
  std::string note;
  ASSERT_EQ(sfman::tryLockName("server-127.0.0.1-19935", held, note), sfman::NameLockTry::Granted);
  std::vector<int> pids;
  for (int i = 0; i < 5; ++i) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$@\" 2>\"$0\"",
                                     run.dir().file("err" + std::to_string(i))};
    for (const std::string& argument : run.argv({"-nt", "-l"})) argv.push_back(argument);
    pids.push_back(spawnProcess(argv, run.options()));
  }
  for (const int pid : pids) EXPECT_EQ(waitProcess(pid), 3);
  for (int i = 0; i < 5; ++i) {
    std::ifstream in(run.dir().file("err" + std::to_string(i)));
    const std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(err.find("held by another process past the deadline"), std::string::npos) << err;
  }
  held.reset();
  close(listener);
}

}  // namespace
}  // namespace bankvox::testing
