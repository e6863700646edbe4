// Who listens on this machine's TCP ports, as far as the system shows it:
// on Linux every socket's owner, and which process holds it. A server on
// this machine can be another user's, and then it would receive the paths
// a run sends and answer its loads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sfman {

// The owners (user ids) of the sockets that listen on `port`; empty when
// none is seen or the system shows no owners (Windows).
std::vector<uint32_t> listenerOwners(uint16_t port);
// The ports, rising, that the user's own processes called `program` listen
// on with sockets of the user's own.
std::vector<uint16_t> ownProgramPorts(const std::string& program);

// The process that holds the socket listening on `port`, where the system
// shows it (among the user's own processes; any, for root); 0 when unknown.
int64_t listenerProcess(uint16_t port);
// The processor time the process has used so far, in milliseconds; none
// when it is gone or the system does not say.
std::optional<uint64_t> processorTime(int64_t process);

uint32_t thisUser();
// A user's name, or "uid N" when the system has none for the id.
std::string userName(uint32_t user);
// The id of the user of that name (or of that number); none when unknown.
std::optional<uint32_t> userNamed(const std::string& name);

}  // namespace sfman
