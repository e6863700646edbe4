// The manager client in a Windows build, run under Wine: against the test
// double built with each of 32-bit Windows' conventions (its callee-popped
// and caller-popped functions must both leave the stack as it was), against
// our own SFMAN32.DLL, and through an sfman device of ours that passes the
// stdcall double through. One program holds every case, because each Wine
// process start is slow where 32-bit programs run emulated.
//   client_tests <folder of the DLLs> <scratch folder>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "sfman/device_caps.h"
#include "sfman/sf_manager_client.h"
#include "testing/soundfont_builder.h"

namespace {

// Drives the manager client through load, query and clear calls and compares each answer with a
// fixed value. Each case writes a scenario or configuration file, names it in an environment
// variable and only then initializes a client, so the DLL finds its settings in place. The checks
// count into the two totals here instead of stopping, so one run can report several mismatches,
// and main turns the totals into the exit status.
int passed = 0;
int failed = 0;

void check(bool ok, const std::string& what) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    std::printf("FAILED: %s\n", what.c_str());
  }
}

// Both values deduce the same T, so callers spell out std::string("Piano") or size_t{40} where a
// bare literal would not compile. The message is built even when the check passes.
template <typename T>
void checkEqual(const T& actual, const T& expected, const std::string& what) {
  std::ostringstream text;
  text << what << ": got '" << actual << "', expected '" << expected << "'";
  check(actual == expected, text.str());
}

// The temporary stream closes at the end of the statement, so the text is flushed before a DLL is
// asked to read the file.
void write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void setEnvironment(const std::string& name, const std::string& value) {
  static std::string keep[8];  // _putenv keeps the pointer
  static int next = 0;
  // Eight slots take turns, so a string stays untouched until the eighth call after its own. A
  // whole run makes seven calls: two in each doubleCase, one in ourManagerCase and two in
  // passThroughCase.
  keep[next % 8] = name + "=" + value;
  _putenv(keep[next++ % 8].c_str());
}

// The double's whole repertoire, many times over: a convention mismatch
// that moved the stack even by four bytes a call would crash long before
// the end.
void doubleCase(const std::string& dll, const std::string& scratch, const std::string& label) {
  // The label goes into both file names, so the stdcall and cdecl runs do not share a scenario or
  // a log.
  const std::string scenario = scratch + "\\scenario-" + label;
  const std::string log = scratch + "\\calls-" + label;
  write(scenario,
        "count 2\nbank 5\nname 5 Piano\nfile 5 C:\\sf\\p.sf2\nowned 6 5\nmemory 4194304 2097152\n"
        "raw-owner 9 300\nfile-result 7 105\nbank 7\n");
  // Empties the log, so the load line searched for below cannot come from an earlier run in the
  // same scratch folder.
  write(log, "");
  setEnvironment("FAKE_SFMAN_SCENARIO", scenario);
  setEnvironment("FAKE_SFMAN_LOG", log);
  bankvox::SfManagerClient client(dll);
  checkEqual(client.initialize(), 0, label + " initialize");
  checkEqual(client.deviceCount(), 2, label + " device count");
  checkEqual(client.openDevice(0), 0, label + " open");
  // Folds 2000 rounds of three calls into one check. The && chain stops calling after the first
  // wrong answer, so a failure here also means that fewer than 6000 calls were made. Bank 5 owns
  // itself, 6 belongs to 5, and 8 is not in the scenario, hence -1.
  bool stable = true;
  for (int round = 0; round < 2000; ++round)
    stable =
        stable && client.bankOwner(5) == 5 && client.bankOwner(6) == 5 && client.bankOwner(8) == -1;
  check(stable, label + ": 6000 calls, every answer right");
  checkEqual(client.bankOwner(9), 300, label + " an odd owner comes back as it is");
  std::string text;
  checkEqual(client.bankName(5, text), 0, label + " bank name");
  checkEqual(text, std::string("Piano"), label + " bank name text");
  checkEqual(client.bankFileName(5, text), 0, label + " file name");
  checkEqual(text, std::string("C:\\sf\\p.sf2"), label + " file name text");
  checkEqual(client.bankFileName(7, text), 105, label + " a failing query's code");
  int32_t maximum = 0, available = 0;
  checkEqual(client.memoryInfo(maximum, available), 0, label + " memory");
  checkEqual(maximum, 4194304, label + " maximum");
  checkEqual(available, 2097152, label + " available");
  DeviceCaps caps;
  checkEqual(client.deviceCaps(caps), 0, label + " caps");
  checkEqual(bankvox::caps::deviceName(caps), std::string("Fake Device"), label + " caps name");
  checkEqual(client.loadBank(3, "C:\\x.sf2"), 0, label + " load");
  // The length counts the terminating zero: C:\x.sf2 has 8 characters, which makes 9.
  check(read(log).find("load 0 3 length=9 flags=0 C:\\x.sf2") != std::string::npos,
        label + ": the load request as the interface lays it out");
  checkEqual(client.clearBank(5), 0, label + " clear");
  checkEqual(client.closeDevice(), 0, label + " close");

  // A manager that refuses, and one that writes a record past its fields.
  write(scenario, "open-result 202\nload-result 108\ncaps-unterminated\n");
  // FAKE_SFMAN_SCENARIO still names the file just rewritten, so a new client is enough to meet the
  // new behaviour; the first one has closed its device but stays in scope.
  bankvox::SfManagerClient failing(dll);
  checkEqual(failing.initialize(), 0, label + " initialize again");
  checkEqual(failing.openDevice(0), 202, label + " a refused open's code");
  // The load is tried although the open was refused, and must bring back its own 108, not the
  // open's 202.
  checkEqual(failing.loadBank(1, "C:\\y.sf2"), 108, label + " a refused load's code");
  checkEqual(failing.deviceCaps(caps), 0, label + " unterminated caps");
  // With no terminator in the field, the name must end after 40 characters instead of running on
  // into what follows.
  checkEqual(bankvox::caps::deviceName(caps).size(), size_t{40},
             label + " name bounded by its field");

  // A manager that answers with texts of its own, and one that answers
  // with none.
  write(scenario, "moved-text\nbank 5\nname 5 Piano\nfile 5 C:\\sf\\p.sf2\n");
  bankvox::SfManagerClient moved(dll);
  checkEqual(moved.initialize(), 0, label + " initialize, moved texts");
  checkEqual(moved.openDevice(0), 0, label + " open, moved texts");
  checkEqual(moved.bankName(5, text), 0, label + " a manager's own bank name");
  checkEqual(text, std::string("Piano"), label + " a manager's own bank name text");
  checkEqual(moved.bankFileName(5, text), 0, label + " a manager's own file name");
  checkEqual(text, std::string("C:\\sf\\p.sf2"), label + " a manager's own file name text");
  write(scenario, "null-text\nbank 5\n");
  bankvox::SfManagerClient none(dll);
  checkEqual(none.initialize(), 0, label + " initialize, no text");
  checkEqual(none.openDevice(0), 0, label + " open, no text");
  // There is no text to copy here, so the client must answer 901 instead of 0, and the old content
  // of text is not looked at.
  checkEqual(none.bankName(5, text), 901, label + " a null text address");
}

// Takes a real font file through load, name query and clear in our DLL. The default fixture
// supplies the name "Fixture Font" that is expected back.
void ourManagerCase(const std::string& folder, const std::string& scratch) {
  const std::string font = scratch + "\\piano.sf2";
  bankvox::testing::writeSoundFont(font, bankvox::testing::SoundFontFixture{});
  std::string store = scratch + "\\virtual.json", escaped;
  // A quoted TOML string treats the backslash as an escape, so each one is doubled: C:\tmp would
  // otherwise be read with a tab in it.
  for (const char c : store) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  write(scratch + "\\devices.toml", "[[device]]\nstore = \"" + escaped + "\"\n");
  setEnvironment("SFMAN_CONFIG", scratch + "\\devices.toml");
  bankvox::SfManagerClient client(folder + "\\SFMAN32.DLL");
  checkEqual(client.initialize(), 0, "our DLL: initialize");
  checkEqual(client.openDevice(0), 0, "our DLL: open");
  checkEqual(client.loadBank(4, font.c_str()), 0, "our DLL: load");
  std::string text;
  checkEqual(client.bankName(4, text), 0, "our DLL: bank name");
  checkEqual(text, std::string("Fixture Font"), "our DLL: bank name text");
  checkEqual(client.clearBank(4), 0, "our DLL: clear");
  // A cleared bank must report -1, the same answer the double gives for a bank it does not know.
  checkEqual(client.bankOwner(4), -1, "our DLL: cleared");
  checkEqual(client.closeDevice(), 0, "our DLL: close");
}

// Calls go from the client into SFMAN32.DLL, which the configuration sends on to FAKESTDCALL.DLL.
// The double's scenario and our manager's configuration are therefore both set before initialize.
// Names and codes that only the scenario holds, such as Strings and 205, show that the call went
// all the way through.
void passThroughCase(const std::string& folder, const std::string& scratch) {
  std::string library, escaped;
  library = folder + "\\FAKESTDCALL.DLL";
  for (const char c : library) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  write(scratch + "\\passthrough.toml",
        "[[device]]\ntype = \"sfman\"\nlibrary = \"" + escaped + "\"\nname = \"Card\"\n");
  // With moved-text the double answers with a text of its own, so the name has to survive two
  // managers on its way back to the client.
  write(scratch + "\\scenario-pass", "moved-text\nbank 2\nname 2 Strings\nload-result 205\n");
  setEnvironment("FAKE_SFMAN_SCENARIO", scratch + "\\scenario-pass");
  setEnvironment("SFMAN_CONFIG", scratch + "\\passthrough.toml");
  bankvox::SfManagerClient client(folder + "\\SFMAN32.DLL");
  checkEqual(client.initialize(), 0, "sfman device: initialize");
  checkEqual(client.deviceCount(), 1, "sfman device: one device");
  checkEqual(client.openDevice(0), 0, "sfman device: open");
  std::string text;
  checkEqual(client.bankName(2, text), 0, "sfman device: bank name");
  checkEqual(text, std::string("Strings"), "sfman device: the other manager's name");
  checkEqual(client.loadBank(3, "C:\\z.sf2"), 205, "sfman device: the other manager's code");
  DeviceCaps caps;
  checkEqual(client.deviceCaps(caps), 0, "sfman device: caps");
  // The device name comes from the configuration's "Card", while the manager name below still
  // comes from the double: the record that comes back is a mix of both.
  checkEqual(bankvox::caps::deviceName(caps), std::string("Card"), "sfman device: its name");
  checkEqual(bankvox::caps::managerName(caps), std::string("Fake Manager"),
             "sfman device: the other manager's record");
  checkEqual(client.closeDevice(), 0, "sfman device: close");
}

}  // namespace

// Exits with 2 on a wrong argument count, 1 when a check failed and 0 otherwise, so a caller can
// tell misuse from a failed test.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::printf("usage: client_tests <folder of the DLLs> <scratch folder>\n");
    return 2;
  }
  const std::string folder = argv[1], scratch = argv[2];
  // Shows in the output which build ran: 4-byte pointers print 32.
  std::printf("pointers of %u bits\n", static_cast<unsigned>(sizeof(void*) * 8));
  doubleCase(folder + "\\FAKESTDCALL.DLL", scratch, "stdcall");
  doubleCase(folder + "\\FAKECDECL.DLL", scratch, "cdecl");
  ourManagerCase(folder, scratch);
  passThroughCase(folder, scratch);
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
