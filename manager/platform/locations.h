// Where the manager library's files and other managers are by default.
#pragma once

#include <string>

namespace sfman {

// The devices file where SFMAN_CONFIG names none: the user's, else the
// system's. Empty when none exists.
std::string defaultConfigFilePath();
// Where the stores live by default: in the user's home, which comes from
// the password database when HOME is not set. Empty when there is none.
std::string stateFolder();
// Where the user's own devices file goes, whether it is there or not; empty
// without a home folder.
std::string userConfigFilePath();
// Whether a program is installed: on the PATH, or (on Linux) as a systemd
// user unit of its name. Nothing is run or connected to.
bool programInstalled(const std::string& name);
// Whether a note called `key` is due: the first time in this terminal
// session (POSIX: the process's session, which a terminal's login shell
// leads), recorded in the state folder. Always where no session can be
// told or recorded.
bool noteDueThisSession(const std::string& key);

// Whether a loaded library is this very manager library: loading a file
// that is already loaded hands back the same handle.
bool isOwnLibrary(void* handle);
// Where a system's own manager library would be: SFMAN_SYSTEM_DIR when set;
// else on Windows SFMAN32.DLL in the system folder of the library's own
// bitness, and nowhere on other systems. Empty when there is none.
std::string systemManagerPath();
// A system manager library that only a program of the other bitness can
// load: on 64-bit Windows, a sound card's 32-bit SFMAN32.DLL in SysWOW64.
// Empty when there is none.
std::string otherBitnessManagerPath();

}  // namespace sfman
