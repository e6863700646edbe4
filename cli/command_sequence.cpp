// One run's commands against the manager library, in the table's order,
// after the device is chosen and opened.
#include "cli/command_sequence.h"

#include <cstdint>
#include <optional>

#include "console/exit_status.h"
#include "base/printable_text.h"
#include "cli/command_table.h"
#include "cli/front_end.h"
#include "base/whole_number.h"
#include "sfman/sf_manager_client.h"

namespace bankvox {

namespace {

// Takes a run from its arguments to its exit status. runProgram parses them and lets runFrontEnd
// decide whether to go on; runCommandSequence then initializes the client, opens the device, runs
// the commands and closes it. A failure before the commands ends the run with kExitNoDevice, while
// a failed close is only printed and counted as a printed error.
constexpr int32_t kLastDevice = 65535;

// The device "-n" names; nothing when its text is not a device number.
std::optional<uint16_t> deviceNumber(const OptionParser& parser, bool verbose, Console& console) {
  // Without "-n" the run uses device 0.
  if (!parser.isSet("-n")) return 0;
  const std::optional<int32_t> number = readWholeNumber(parser.optionParameters("-n").at(0));
  // The range is checked before the cast, which would turn 65537 into device 1.
  if (!number || *number < 0 || *number > kLastDevice) return std::nullopt;
  const uint16_t device = static_cast<uint16_t>(*number);
  if (verbose) console.line("deviceno set to " + std::to_string(device));
  return device;
}

}  // namespace

int runCommandSequence(const OptionParser& parser, bool verbose, Console& console,
                       const LibraryLoader& loader) {
  // The number is read here, but a bad one is reported only after initialization, so a manager
  // that fails to start is the error shown when both are wrong.
  const std::optional<uint16_t> device = deviceNumber(parser, verbose, console);
  SfManagerClient client(managerLibraryName(), loader);
  const int32_t initialized = client.initialize();
  if (initialized != 0) {
    console.line("Error initializing the SoundFont Manager : " + sfErrorText(initialized));
    console.line(
        "Make sure you have installed the SoundFont Manager, and that you use the latest drivers");
    console.line("for your SoundFont device");
    return kExitNoDevice;
  }
  if (verbose) console.line("SoundFont Manager Initialized OK");
  if (!device) {
    console.line("Error trying to open SoundFont device number " +
                 printableText(parser.optionParameters("-n").at(0)) + ". " +
                 sfErrorText(sf::kInvalidDeviceNumber));
    return kExitNoDevice;
  }
  const int32_t opened = client.openDevice(*device);
  if (opened != 0) {
    console.line("Error trying to open SoundFont device number " + std::to_string(*device) + ". " +
                 sfErrorText(opened));
    // The client counts a refused device as open, so its release on this return still closes it.
    return kExitNoDevice;
  }
  runCommands(CommandCall{parser, client, *device, verbose, console});
  const int32_t closed = client.closeDevice();
  if (closed != 0) {
    console.line("");
    console.errorLine("Error: Couldn't close device. " + sfErrorText(closed));
  } else if (verbose) {
    console.write("Device closed\n");
  }
  console.flush();
  // runCommands returns nothing, so the console's record of printed errors decides the status.
  return console.errorPrinted() ? kExitErrorPrinted : kExitOk;
}

int runProgram(int argc, const char* const* argv) {
  Console console;
  return runProgram(argc, argv, console, LibraryLoader{});
}

int runProgram(int argc, const char* const* argv, Console& console, const LibraryLoader& loader) {
  // The parser keeps a table of its own.
  OptionParser parser(makeOptionTable());
  const ParseResult result = parser.parse(argc, argv);
  // With argc 0 there is no program name to read, so an empty one stands in.
  const FrontEndOutcome outcome = runFrontEnd(parser, result, argc > 0 ? argv[0] : "", console);
  if (!outcome.proceed) return outcome.exitStatus;
  return runCommandSequence(parser, outcome.verbose, console, loader);
}

}  // namespace bankvox
