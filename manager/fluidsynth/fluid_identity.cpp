// Servers are told apart by address and port, not by spelling: two
// spellings of one server must share its lock and its store.
#include "manager/fluidsynth/fluid_identity.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

#include "manager/fluidsynth/tcp_socket.h"
#include "manager/platform/debug_log.h"
#include "manager/platform/local_listeners.h"
#include "sfman/result_codes.h"

namespace sfman::fluid {

namespace {

std::string lowerCase(const std::string& text) {
  std::string lower;
  for (const char c : text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower;
}

// An address as the resolver writes it back (numeric, lower case) that
// reaches this machine whatever interface the server listens on: the
// loopback net, the unspecified address, and either as IPv4-mapped IPv6.
bool isThisMachinesAddress(const std::string& address) {
  const std::string mapped = "::ffff:";
  const std::string v4 = address.rfind(mapped, 0) == 0 ? address.substr(mapped.size()) : address;
  return v4.rfind("127.", 0) == 0 || v4 == "0.0.0.0" || address == "::1" || address == "::";
}

// The host setting in lower case, an IPv6 address out of its brackets.
std::string hostText(const std::string& host) {
  std::string lower = lowerCase(host);
  if (lower.size() > 2 && lower.front() == '[' && lower.back() == ']')
    lower = lower.substr(1, lower.size() - 2);
  return lower;
}

}  // namespace

bool isLoopbackHost(const std::string& host) {
  const std::string lower = hostText(host);
  if (lower == "localhost" || isThisMachinesAddress(lower)) return true;
  // Other spellings of those addresses, 0:0:0:0:0:ffff:7f00:1 say, in the
  // resolver's own words; a literal address resolves without a look-up.
  if (lower.find_first_not_of("0123456789abcdef.:") != std::string::npos) return false;
  const std::vector<std::string> addresses = resolveAddresses(lower);
  return !addresses.empty() && std::all_of(addresses.begin(), addresses.end(), [](const auto& a) {
    return isThisMachinesAddress(lowerCase(a));
  });
}

std::string fileKey(const std::string& text) {
  std::string key;
  for (const char c : text)
    key += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_';
  return key;
}

std::string serverIdentity(const std::string& host) {
  const std::string lower = hostText(host);
  if (lower == "localhost" || isThisMachinesAddress(lower)) return kThisMachine;
  // Resolved once: any spelling the resolver reads back as this machine's
  // addresses, a name of this machine, or an address of one of its
  // interfaces reaches the server that listens on every interface.
  const std::vector<std::string> addresses = resolveAddresses(lower);
  for (const std::string& address : addresses)
    if (isThisMachinesAddress(lowerCase(address))) return kThisMachine;
  const std::vector<std::string> own = thisMachinesAddresses();
  for (const std::string& address : addresses)
    if (std::find(own.begin(), own.end(), address) != own.end()) return kThisMachine;
  // The least of them, not the first: a resolver may rotate its answers.
  if (!addresses.empty()) return *std::min_element(addresses.begin(), addresses.end());
  return lowerCase(host);
}

IdentifiedServer identifyServer(const std::string& host, uint16_t port, bool portNamed,
                                const std::string& deviceName) {
  IdentifiedServer identified;
  const std::string identity = serverIdentity(host);
  identified.local = identity == kThisMachine;
  identified.port = port;
  if (!portNamed && identified.local) {
    // FluidSynth 2.5.4 and later move to 9801 and on when 9800 is taken.
    const std::vector<uint16_t> ports = ownProgramPorts("fluidsynth");
    if (!ports.empty())
      identified.port =
          std::find(ports.begin(), ports.end(), 9800) != ports.end() ? 9800 : ports.front();
    debugLog(deviceName + ": " +
             (ports.empty()
                  ? std::string("no FluidSynth server of this user's listens; port 9800")
                  : "this user's FluidSynth listens on port " + std::to_string(identified.port)));
  }
  identified.server = identity + ":" + std::to_string(identified.port);
  identified.key = fileKey(identity) + "-" + std::to_string(identified.port);
  return identified;
}

int32_t checkServerOwner(const IdentifiedServer& server, std::optional<uint32_t> trusted,
                         std::string& why) {
  if (!server.local) return 0;
  for (const uint32_t owner : listenerOwners(server.port)) {
    if (owner == thisUser() || owner == 0 || owner == trusted) continue;
    const std::string name = userName(owner);
    why = "the server listening on port " + std::to_string(server.port) + " belongs to " + name +
          ", another user; it is not used (owner = \"" + name + "\" in the devices file trusts it)";
    return bankvox::sf::kAccessNotPermitted;
  }
  return 0;
}

std::function<bool()> watchServerWork(int64_t process) {
  if (process <= 0) return {};
  // A loading server takes a whole core, an idle one a few hundredths for
  // its audio.
  using Clock = std::chrono::steady_clock;
  struct Sample {
    std::optional<uint64_t> used;
    Clock::time_point at;
  };
  auto last = std::make_shared<Sample>(Sample{processorTime(process), Clock::now()});
  return [process, last] {
    const Sample now{processorTime(process), Clock::now()};
    const Sample before = std::exchange(*last, now);
    if (!now.used || !before.used || *now.used < *before.used) return false;
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.at - before.at).count();
    return static_cast<int64_t>(*now.used - *before.used) * 10 >= waited;
  };
}

}  // namespace sfman::fluid
