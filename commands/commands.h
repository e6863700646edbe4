// The six commands of a run. Each prints its own lines through the console
// and never ends the run; an error line marks the run as failed.
#pragma once

#include <cstdint>

#include "console/console.h"
#include "console/option_parser.h"
#include "sfman/sf_manager_client.h"

namespace bankvox {

void clearSoundBank(const OptionParser& parser, SfManagerClient& client, bool verbose,
                    Console& console);
void clearAllSoundBanks(SfManagerClient& client, bool verbose, Console& console);
void listBanks(const OptionParser& parser, SfManagerClient& client, bool verbose, Console& console);
void deviceReport(SfManagerClient& client, uint16_t selectedDevice, Console& console);
void writeBatchFile(const OptionParser& parser, SfManagerClient& client, bool verbose,
                    Console& console);
void loadSoundFont(const OptionParser& parser, SfManagerClient& client, bool verbose,
                   Console& console);

}  // namespace bankvox
