// The library's one-line sfman: diagnostics, as SFMAN_DEBUG asks for them.
#include "manager/platform/debug_log.h"

#include "base/printable_text.h"

#include "manager/platform/host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sfman {

namespace {

// Writes diagnostics to standard error as far as SFMAN_DEBUG allows. The variable is read again
// for each message, so nothing is cached between calls. reportRefusal and debugLog write whole
// lines, while WaitNotice rewrites a single line from tick and blanks it in its destructor.
enum class Level { Silent, Refusals, Everything };

Level level() {
  const char* flag = std::getenv("SFMAN_DEBUG");
  if (!flag) return Level::Refusals;
  if (std::strcmp(flag, "0") == 0) return Level::Silent;
  if (std::strcmp(flag, "1") == 0) return Level::Everything;
  // Any other value, such as "2" or an empty one, counts as unset.
  return Level::Refusals;
}

void write(const std::string& line) {
  const std::string text = "sfman: " + bankvox::printableBytes(line) + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void reportRefusal(const std::string& line) {
  if (level() != Level::Silent) write(line);
}

void debugLog(const std::string& line) {
  if (level() == Level::Everything) write(line);
}

WaitNotice::WaitNotice(std::string what)
    : what_(std::move(what)), started_(std::chrono::steady_clock::now()) {}

void WaitNotice::tick() {
  const long seconds = static_cast<long>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_)
          .count());
  // Ticks within the same whole second write nothing, so tick can be called in a tight loop.
  if (seconds < 1 || seconds == shown_ || level() == Level::Silent || !standardErrorIsTerminal())
    return;
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "..." + text.
  std::string text = "\rsfman: ";
  text += bankvox::printableBytes(what_);
  text += " ... ";
  text += std::to_string(seconds);
  text += " s";
  width_ = text.size();
  shown_ = seconds;
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

WaitNotice::~WaitNotice() {
  if (shown_ == 0) return;
  std::string blank = "\r";
  // The width counts the leading carriage return, which fills no column, hence one less. The
  // seconds only grow, so the last line shown is also the widest.
  blank.append(width_ - 1, ' ');
  blank += '\r';
  std::fwrite(blank.data(), 1, blank.size(), stderr);
  std::fflush(stderr);
}

}  // namespace sfman
