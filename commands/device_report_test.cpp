// The device report end to end.
#include <gtest/gtest.h>

#include "testing/bankvox_run.h"
#include "testing/in_process_run.h"

namespace bankvox {
namespace {

using testing::FakeRun;
using testing::InProcessRun;

// Runs the -i report through the whole program against a scripted fake manager and compares the
// exact text, mostly with the exit status as well. The constant below is the closing block for the
// fake's default device 0, shared by the tests that reach it. The cases show that the device list
// can end early and the selected device's block still follows, whereas a failed capabilities query
// suppresses that block.
const std::string kDevice0 =
    "The following information is for device 0\n"
    "   Device name: Fake Device    Device Manager: Fake Manager (1.0)\n"
    "   The device uses System Ram to store samples. Available: 0.0MB, Max: 0.0MB\n"
    "   The device has a Software Synth engine\n";

// With no scenario set, the fake offers one free device with both flags on and no memory.
TEST(DeviceReport, OneDevice) {
  InProcessRun run;
  const auto result = run.run({"-nt", "-i"});
  EXPECT_EQ(result.out, "There is 1 SoundFont device installed on this computer\n"
                        "   [0] (free) Fake Device\n" +
                            kDevice0);
  EXPECT_EQ(result.exitStatus, 0);
}

// Device 1 refuses to open, so device 2 gets no line, yet device 0 is still described because the
// report reopens it after the list.
TEST(DeviceReport, ARefusingDeviceEndsTheListAndTheSelectedDeviceIsReopened) {
  InProcessRun run;
  run.scenario("count 3\ndevice 0\nbusy\ndevice 1\nopen-result 202\ndevice 2\ncaps-name Third\n");
  const auto result = run.run({"-nt", "-i", "-l"});
  EXPECT_EQ(result.out, "There are 3 SoundFont devices installed on this computer\n"
                        "   [0] (busy) Fake Device\n"
                        "   [1] (free) \nError: Couldn't open device 1. Device Busy\n" +
                            kDevice0);
  EXPECT_EQ(result.exitStatus, 1);
  // The first open belongs to the start of the run, and the report closes it before listing. The
  // list then opens and closes 0 and tries 1, whose failed open is followed by a close too. The
  // last pair is the restored device and the end of the run.
  EXPECT_EQ(run.callsOf({"open", "close"}),
            (std::vector<std::string>{"open 0", "close 0", "open 0", "close 0", "open 1", "close 1",
                                      "open 0", "close 0"}));
}

TEST(DeviceReport, AFailedRestoreNamesTheRememberedDevice) {
  InProcessRun run;
  // The results apply to successive opens of device 1: 0 at the start, 0 in the list and 113 when
  // the report restores it.
  run.scenario("count 2\ndevice 1\nopen-result 0 0 113\n");
  const auto result = run.run({"-nt", "-n", "1", "-i"});
  // The block is still printed after the failed restore. Its heading names device 1, so the first
  // line of kDevice0, which names device 0, is cut off.
  EXPECT_EQ(result.out, "There are 2 SoundFont devices installed on this computer\n"
                        "   [0] (free) Fake Device\n   [1] (free) Fake Device\n"
                        "\nError: Couldn't open device 1. Device Invalid\n"
                        "The following information is for device 1\n" +
                            kDevice0.substr(kDevice0.find('\n') + 1));
  EXPECT_EQ(result.exitStatus, 1);
}

TEST(DeviceReport, FailedCapabilitiesEndTheListAndTheReport) {
  InProcessRun run;
  run.scenario("caps-result 105\n");
  const auto result = run.run({"-nt", "-i"});
  // The error appears twice because the list and the closing block each query the capabilities.
  // The first line break ends the unfinished list line; the second leaves an empty line.
  EXPECT_EQ(result.out, "There is 1 SoundFont device installed on this computer\n"
                        "   [0] (free) \nError: Couldn't get device capabilities. Synth Invalid\n"
                        "\nError: Couldn't get device capabilities. Synth Invalid\n");
  EXPECT_EQ(result.exitStatus, 1);
}

TEST(DeviceReport, NoDevicesInstalled) {
  InProcessRun run;
  run.scenario("count 0\n");
  // Without a device nothing can be opened, so the report is never reached.
  EXPECT_EQ(run.run({"-nt", "-i"}).out,
            "Error trying to open SoundFont device number 0. Invalid Device Number\n");
}

TEST(DeviceReport, FlagsAndMemoryFigures) {
  struct Case {
    const char* flags;
    // Maximum first, then available, in bytes, although the report prints them the other way
    // round. 1572864 / 1048576 gives 1.5MB, 262144 gives 0.25, shown as 0.3MB, and 2147483647
    // rounds up to 2048.0MB.
    const char* memory;
    std::string lines;
  };
  // The four combinations of two independent bits: 80000000 selects System Ram and 40000000 the
  // Software Synth.
  const Case cases[] = {
      {"0", "33554432 0",
       "   The device uses Dedicated Ram to store samples. Available: 0.0MB, Max: 32.0MB\n"
       "   The device has a Hardware Synth engine\n"},
      {"80000000", "1572864 262144",
       "   The device uses System Ram to store samples. Available: 0.3MB, Max: 1.5MB\n"
       "   The device has a Hardware Synth engine\n"},
      {"40000000", "0 0",
       "   The device uses Dedicated Ram to store samples. Available: 0.0MB, Max: 0.0MB\n"
       "   The device has a Software Synth engine\n"},
      {"C0000000", "2147483647 1048576",
       "   The device uses System Ram to store samples. Available: 1.0MB, Max: 2048.0MB\n"
       "   The device has a Software Synth engine\n"},
  };
  for (const Case& c : cases) {
    InProcessRun run;
    run.scenario(std::string("flags ") + c.flags + "\nmemory " + c.memory +
                 "\ncaps-name N\ncaps-manager M\ncaps-version 2.5\n");
    const auto out = run.run({"-nt", "-i"}).out;
    // The count and the device list are cut away, since other tests cover them.
    EXPECT_EQ(out.substr(out.find("The following")),
              "The following information is for device 0\n"
              "   Device name: N    Device Manager: M (2.5)\n" +
                  c.lines)
        << c.flags;
  }
}

}  // namespace
}  // namespace bankvox
