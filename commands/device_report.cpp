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
// that cannot be opened or described.
void listDevices(SfManagerClient& client, DeviceCaps& record, Console& console) {
  for (int32_t device = 0; device < client.deviceCount(); ++device) {
    console.write("   [" + std::to_string(device) + "] ");
    console.write(client.isDeviceFree(device) ? "(free) " : "(busy) ");
    // A device that cannot be opened gets no name on this line; the
    // manager's own line about it then follows on a terminal right here.
    console.flush();
    const int32_t opened = client.openDevice(device);
    if (opened != 0) {
      openError(device, opened, console);
      return;
    }
    const int32_t described = client.deviceCaps(record);
    if (described != 0) {
      capsError(described, console);
      return;
    }
    console.line(printableText(caps::deviceName(record)));
    client.closeDevice();
  }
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
