// The console's two outputs, and whether an error was printed.
#include "console/console.h"

#include "console/shared_destination.h"

namespace bankvox {

void Console::write(std::string_view text) { std::fwrite(text.data(), 1, text.size(), out_); }

void Console::line(std::string_view text) {
  write(text);
  std::fputc('\n', out_);
  flush();
}

void Console::flush() { std::fflush(out_); }

bool Console::interleaved() {
  // Asked on the first call only; the answer, 0 or 1, replaces the -1 and is kept.
  if (interleaved_ < 0) interleaved_ = shareDestination(out_, err_) ? 1 : 0;
  return interleaved_ == 1;
}

void Console::errorLine(std::string_view text) {
  markError();
  line(text);
}

// Leaves errorPrinted_ alone; errorLine sets it. The flush puts the reason out before a later
// error line where both streams share a destination.
void Console::reasonLine(std::string_view text) {
  std::fputs("bankvox: ", err_);
  std::fwrite(text.data(), 1, text.size(), err_);
  std::fputc('\n', err_);
  std::fflush(err_);
}

}  // namespace bankvox
