// Who listens on this machine's ports: nothing is known here.
#include "manager/platform/local_listeners.h"

namespace sfman {

// Windows shows no owner of a socket to an unprivileged process in a form
// that could be checked here, and no devices name their owners.
std::vector<uint32_t> listenerOwners(uint16_t) { return {}; }

std::vector<uint16_t> ownProgramPorts(const std::string&) { return {}; }

int64_t listenerProcess(uint16_t) { return 0; }

std::optional<uint64_t> processorTime(int64_t) { return std::nullopt; }

uint32_t thisUser() { return 0; }

std::string userName(uint32_t user) { return "uid " + std::to_string(user); }

std::optional<uint32_t> userNamed(const std::string&) { return std::nullopt; }

}  // namespace sfman
