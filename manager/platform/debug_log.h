// The library's one-line diagnostics on standard error, each "sfman: " and
// printable ASCII (other bytes as \xNN, so that no file name or font can
// split a line or steer a terminal). A refusal always says why, unless
// SFMAN_DEBUG=0 silences the library; the details that explain a success
// (what was tolerated, reconciled, how long a server took) need
// SFMAN_DEBUG=1.
#pragma once

#include <chrono>
#include <string>

namespace sfman {

// Why a request was refused: written unless SFMAN_DEBUG=0.
void reportRefusal(const std::string& line);
// A detail: written only with SFMAN_DEBUG=1.
void debugLog(const std::string& line);

// A sign of life on a long wait: once it has lasted a second, one stderr
// line that says what is awaited and for how long, rewritten in place and
// erased when the wait ends. Only where standard error is a terminal, and
// not with SFMAN_DEBUG=0.
class WaitNotice {
 public:
  explicit WaitNotice(std::string what);
  ~WaitNotice();
  WaitNotice(const WaitNotice&) = delete;
  WaitNotice& operator=(const WaitNotice&) = delete;

  void tick();  // call often while waiting

 private:
  std::string what_;
  std::chrono::steady_clock::time_point started_;
  long shown_ = 0;  // the seconds last shown, 0 while nothing is
  size_t width_ = 0;
};

}  // namespace sfman
