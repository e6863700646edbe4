// Who a FluidSynth server is, however the devices file spells its host:
// one name for its lock and its store, the port of the user's own server
// when none is named, whose it is, and whether it is at work.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace sfman::fluid {

// The identity of every server on this machine, however it is reached.
inline constexpr const char* kThisMachine = "127.0.0.1";

// Whether a host setting names this machine however its server listens:
// its loopback interface (any spelling, IPv4-mapped included) or the
// unspecified address.
bool isLoopbackHost(const std::string& host);

// A text as part of a file name: letters, digits, '.' and '-' kept, every
// other byte '_'.
std::string fileKey(const std::string& text);

// The server as one name however the devices file spells it: every
// loopback name or address is 127.0.0.1, another host the least of the
// addresses it resolves to (its own spelling, lower-cased, when none).
std::string serverIdentity(const std::string& host);

struct IdentifiedServer {
  uint16_t port = 0;   // the named one, or where the user's own server listens
  std::string server;  // "<identity>:<port>"
  std::string key;     // the same as part of a file name
  bool local = false;  // a server of this machine
};

// The server a device reaches. Without a named port, a server of this
// machine is the user's own FluidSynth wherever it listens (9800 when none
// is found, or by choice when it listens on several).
IdentifiedServer identifyServer(const std::string& host, uint16_t port, bool portNamed,
                                const std::string& deviceName);

// Refuses (Access Not Permitted, with `why`) a server of this machine whose
// listening socket belongs to another user than the user, root or
// `trusted`: it would receive the run's paths and answer its loads.
int32_t checkServerOwner(const IdentifiedServer& server, std::optional<uint32_t> trusted,
                         std::string& why);

// Whether the server process `process` (listenerProcess's) is at work,
// asked again at each call: while its processor time grows by a tenth of
// the time waited at least. Empty for a process that is not seen.
std::function<bool()> watchServerWork(int64_t process);

}  // namespace sfman::fluid
