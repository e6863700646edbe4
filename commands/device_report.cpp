// -i: every device with its capabilities, memory and banks.
#include <string>

#include "commands/commands.h"
#include "base/printable_text.h"
#include "commands/memory_figure.h"
#include "sfman/device_caps.h"

namespace bankvox {

namespace {

void printCountLine(int32_t count, Console& console) {
  if (count == 0)
    console.write("There are no SoundFont devices installed on this computer\n");
  else if (count == 1)
    console.write("There is 1 SoundFont device installed on this computer\n");
  else
    console.write("There are " + std::to_string(count) +
                  " SoundFont devices installed on this computer\n");
}

void openError(int32_t device, int32_t result, Console& console) {
  console.line("");
  console.errorLine("Error: Couldn't open device " + std::to_string(device) + ". " +
                    sfErrorText(result));
}

void capsError(int32_t result, Console& console) {
  console.line("");
  console.errorLine("Error: Couldn't get device capabilities. " + sfErrorText(result));
}

// Lists every device, free or busy, with its name; stops at the first one
// that cannot be opened or described. The list is written in one piece,
// unless standard error ends where it does: then each device's line is
// flushed before the device is opened, so that the manager's own line about
// a device that cannot be opened follows that device's number.
void listDevices(SfManagerClient& client, DeviceCaps& record, Console& console) {
  const bool interleaved = console.interleaved();
  std::string lines;
  const auto send = [&lines, &console] {
    console.write(lines);
    console.flush();
    lines.clear();
  };
  const int32_t count = client.deviceCount();
  for (int32_t device = 0; device < count; ++device) {
    lines += "   [" + std::to_string(device) + "] ";
    lines += client.isDeviceFree(device) ? "(free) " : "(busy) ";
    if (interleaved) send();
    const int32_t opened = client.openDevice(device);
    if (opened != 0) {
      send();
      openError(device, opened, console);
      return;
    }
    const int32_t described = client.deviceCaps(record);
    if (described != 0) {
      send();
      capsError(described, console);
      return;
    }
    lines += printableText(caps::deviceName(record));
    lines += '\n';
    client.closeDevice();
  }
  send();
}

}  // namespace

void deviceReport(SfManagerClient& client, uint16_t selectedDevice, Console& console) {
  printCountLine(client.deviceCount(), console);
  const bool wasOpen = client.isOpen();
  const int32_t remembered = client.currentDevice();
  if (wasOpen) client.closeDevice();

  DeviceCaps record{};
  listDevices(client, record, console);

  if (wasOpen) {
    const int32_t reopened = client.openDevice(remembered);
    if (reopened != 0) openError(remembered, reopened, console);
  }
  const int32_t described = client.deviceCaps(record);
  if (described != 0) {
    capsError(described, console);
    return;
  }
  const uint32_t flags = caps::flags(record);
  console.line("The following information is for device " + std::to_string(selectedDevice));
  console.line("   Device name: " + printableText(caps::deviceName(record)) +
               "    Device Manager: " + printableText(caps::managerName(record)) + " (" +
               printableText(caps::managerVersion(record)) + ")");
  console.write(flags & caps::kSamplesInSystemRam
                    ? "   The device uses System Ram to store samples. "
                    : "   The device uses Dedicated Ram to store samples. ");
  // A manager that fails here without writing leaves both figures at zero.
  int32_t maximum = 0;
  int32_t available = 0;
  client.memoryInfo(maximum, available);
  console.line("Available: " + megabytes(available) + "MB, Max: " + megabytes(maximum) + "MB");
  console.line(flags & caps::kSoftwareSynth ? "   The device has a Software Synth engine"
                                            : "   The device has a Hardware Synth engine");
}

}  // namespace bankvox
