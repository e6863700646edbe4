// The commands of a run. Each prints its own lines through the console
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
// What each bank plays (-p every bank, -pb one), for a person.
void listPresets(const OptionParser& parser, SfManagerClient& client, bool verbose,
                 Console& console);
// The banks, and with -p or -pb their presets, for a script (-s).
void writeScriptListing(const OptionParser& parser, SfManagerClient& client, uint16_t device,
                        Console& console);
void loadSoundFont(const OptionParser& parser, SfManagerClient& client, bool verbose,
                   Console& console);

}  // namespace bankvox
