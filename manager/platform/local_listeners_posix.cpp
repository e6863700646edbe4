// Who listens on this machine's ports, read from the kernel's socket
// tables and the processes' descriptors.
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "base/whole_number.h"
#include "manager/platform/local_listeners.h"

namespace sfman {

namespace {

// A plain decimal field of the system's tables: digits only.
std::optional<uint64_t> decimal(const std::string& text) {
  bankvox::NumberForm form;
  // The largest number of 19 digits is below 2^64 (about 1.8e19), so the conversion to uint64_t
  // cannot overflow; 20 digits could.
  form.maxDigits = 19;
  const auto value = bankvox::readWholeNumber(text, form);
  return value ? std::optional<uint64_t>(static_cast<uint64_t>(*value)) : std::nullopt;
}

// The port of an address as the tables write it ("0100007F:2648", four
// hexadecimal digits after the last colon); 0 when it is none.
uint16_t portOf(const std::string& address) {
  const size_t colon = address.rfind(':');
  // Exactly four characters must follow the colon, which also keeps the value within 16 bits.
  if (colon == std::string::npos || colon + 5 != address.size()) return 0;
  uint32_t port = 0;
  for (size_t i = colon + 1; i < address.size(); ++i) {
    const char c = address[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                             : -1;
    if (digit < 0) return 0;
    // For "2648" the value goes 2, 38, 612, 9800.
    port = port * 16 + static_cast<uint32_t>(digit);
  }
  return static_cast<uint16_t>(port);
}

// One listening socket of the tables. The inode is what ties it to a process, whose descriptors
// name their sockets by the same number.
struct Listening {
  uint16_t port;
  uint32_t owner;
  uint64_t inode;
};

// The listening sockets of /proc/net/tcp and tcp6. A line reads: slot,
// local address:port (hexadecimal), remote one, state (0A: listen),
// queues, timer, retransmits, uid, timeout, inode.
std::vector<Listening> listeningSockets() {
  std::vector<Listening> found;
  // A table that cannot be opened, such as tcp6 on a system without IPv6, gives no lines and is
  // passed over. A server that listens on both families appears once from each table, so callers
  // must expect a port twice.
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      // The fields are split at blanks alone: the two queue sizes are joined by a colon and count
      // as one field, and so do the timer and its expiry.
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode;
      const uint16_t port = portOf(local);
      const std::optional<uint64_t> owner = decimal(uid);
      const std::optional<uint64_t> number = decimal(inode);
      // The range of the owner is tested before it is narrowed to 32 bits, so that a larger number
      // cannot pass for another user's id.
      if (state != "0A" || port == 0 || !owner || *owner > UINT32_MAX || !number) continue;
      found.push_back({port, static_cast<uint32_t>(*owner), *number});
    }
  }
  return found;
}

// The socket inodes that the process `pid` holds open.
std::set<uint64_t> socketsOf(const std::string& pid) {
  std::set<uint64_t> sockets;
  const std::string folder = "/proc/" + pid + "/fd";
  DIR* listing = opendir(folder.c_str());
  // The folder cannot be opened when the process has ended or belongs to someone whose descriptors
  // we may not see. Both give an empty set, the same as a process without sockets.
  if (!listing) return sockets;
  while (const dirent* entry = readdir(listing)) {
    char target[64];
    const std::string link = folder + "/" + entry->d_name;
    // readlink adds no NUL and cuts a long target short. The buffer easily holds a socket's name,
    // and the cut path of an ordinary file fails the prefix test below.
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string text(target, static_cast<size_t>(n));
    if (text.rfind("socket:[", 0) != 0 || text.back() != ']') continue;
    // "socket:[4711]" has 13 characters: 8 go before the number and 1 after it, so the 4 from
    // position 8 are taken.
    if (const auto inode = decimal(text.substr(8, text.size() - 9))) sockets.insert(*inode);
  }
  closedir(listing);
  return sockets;
}

}  // namespace

std::vector<uint32_t> listenerOwners(uint16_t port) {
  std::vector<uint32_t> owners;
  for (const Listening& socket : listeningSockets())
    if (socket.port == port &&
        std::find(owners.begin(), owners.end(), socket.owner) == owners.end())
      owners.push_back(socket.owner);
  return owners;
}

// Works in two passes: first the socket inodes of the user's processes with that name are
// gathered, then the listening sockets are matched against them.
std::vector<uint16_t> ownProgramPorts(const std::string& program) {
  const uid_t user = geteuid();
  std::set<uint64_t> sockets;
  DIR* processes = opendir("/proc");
  if (!processes) return {};
  while (const dirent* entry = readdir(processes)) {
    const std::string pid = entry->d_name;
    // Only the entries of /proc made of digits alone are processes.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat info;
    // A process may end between the listing and this call; it is then skipped like one of another
    // user.
    if (stat(("/proc/" + pid).c_str(), &info) != 0 || info.st_uid != user) continue;
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string name;
    // The kernel keeps at most 15 characters of a name in comm, so a longer `program` matches
    // nothing.
    if (!std::getline(comm, name) || name != program) continue;
    const std::set<uint64_t> own = socketsOf(pid);
    sockets.insert(own.begin(), own.end());
  }
  closedir(processes);
  // The set puts the ports in rising order and drops the second entry of a port found in both
  // tables.
  std::set<uint16_t> ports;
  // The owner is tested as well as the inode, since a process can hold a socket that another user
  // created and handed to it.
  for (const Listening& socket : listeningSockets())
    if (socket.owner == user && sockets.count(socket.inode)) ports.insert(socket.port);
  return {ports.begin(), ports.end()};
}

int64_t listenerProcess(uint16_t port) {
  std::set<uint64_t> listening;
  for (const Listening& socket : listeningSockets())
    if (socket.port == port) listening.insert(socket.inode);
  // Without a listener there is no need to walk through the descriptors of every process.
  if (listening.empty()) return 0;
  DIR* processes = opendir("/proc");
  if (!processes) return 0;
  int64_t found = 0;
  while (const dirent* entry = readdir(processes)) {
    const std::string pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // `pid` is known to be digits only, and far fewer than 19, so decimal() has a value to
    // dereference. When several processes share the socket, as after a fork, the first one listed
    // is returned.
    for (const uint64_t inode : socketsOf(pid))
      if (listening.count(inode)) found = static_cast<int64_t>(*decimal(pid));
    if (found) break;
  }
  closedir(processes);
  return found;
}

std::optional<uint64_t> processorTime(int64_t process) {
  std::ifstream in("/proc/" + std::to_string(process) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // The name in parentheses may hold anything; the fields follow the last
  // ')': state, then ten more before user and system time (14 and 15).
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  // Skips the eleven fields from 3 to 13. On a line that is too short the reads fail, and so does
  // the one below, which gives none.
  for (int i = 3; i <= 13 && fields >> field; ++i) {
  }
  std::string user, system;
  if (!(fields >> user >> system)) return std::nullopt;
  const auto u = decimal(user), s = decimal(system);
  const long ticks = sysconf(_SC_CLK_TCK);
  if (!u || !s || ticks <= 0) return std::nullopt;
  // Multiplying before dividing keeps the part of a second: 250 ticks at 100 a second are 2500 ms.
  return (*u + *s) * 1000 / static_cast<uint64_t>(ticks);
}

uint32_t thisUser() { return geteuid(); }

std::string userName(uint32_t user) {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  // An unknown id is no error to the call: it returns 0 and leaves `found` null. The name points
  // into `buffer`, so it must be copied into the returned string before this function ends.
  if (getpwuid_r(user, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
    return found->pw_name;
  return "uid " + std::to_string(user);
}

std::optional<uint32_t> userNamed(const std::string& name) {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  // The name is tried before the number, so a user whose name is all digits is found by that name
  // and not taken for an id.
  if (getpwnam_r(name.c_str(), &entry, buffer, sizeof buffer, &found) == 0 && found)
    return found->pw_uid;
  if (const auto number = decimal(name); number && *number <= UINT32_MAX)
    return static_cast<uint32_t>(*number);
  return std::nullopt;
}

}  // namespace sfman
