#include "manager/platform/debug_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sfman {

namespace {

enum class Level { Silent, Refusals, Everything };

Level level() {
  const char* flag = std::getenv("SFMAN_DEBUG");
  if (!flag) return Level::Refusals;
  if (std::strcmp(flag, "0") == 0) return Level::Silent;
  if (std::strcmp(flag, "1") == 0) return Level::Everything;
  return Level::Refusals;
}

void write(const std::string& line) {
  const std::string text = "sfman: " + printableBytes(line) + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

std::string printableBytes(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      out += "\\x";
      out += kDigits[b >> 4];
      out += kDigits[b & 0xF];
    }
  }
  return out;
}

void reportRefusal(const std::string& line) {
  if (level() != Level::Silent) write(line);
}

void debugLog(const std::string& line) {
  if (level() == Level::Everything) write(line);
}

}  // namespace sfman
