// A TCP relay in front of a real server's shell: what a test needs to make
// a reply late without waiting on the machine's speed. Everything passes
// both ways until the relay is told to hold: from the next `load` a client
// sends on, the server's replies on that connection are kept from it (the
// server still does the load), until the client hangs up. Told to delay,
// the relay passes the server's replies on only once that long has passed
// since the last `load` came through.
#pragma once

#include <atomic>
#include <chrono>
#include <list>
#include <mutex>
#include <cstdint>
#include <thread>

namespace bankvox::testing {

class ShellProxy {
 public:
  // Listens on 127.0.0.1:listenPort and relays to 127.0.0.1:serverPort.
  ShellProxy(uint16_t listenPort, uint16_t serverPort);
  ~ShellProxy();
  ShellProxy(const ShellProxy&) = delete;
  ShellProxy& operator=(const ShellProxy&) = delete;

  bool listening() const { return thread_.joinable(); }
  void holdLoadReplies(bool hold) { hold_ = hold; }
  void delayLoadReplies(std::chrono::milliseconds delay) { delayMs_ = delay.count(); }
  // The `load` commands clients sent through the relay so far.
  int loadsSent() const { return loads_; }

 private:
  void serve();
  void relay(int client);

  uint16_t serverPort_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};  // a byte here ends the relay
  std::atomic<bool> hold_{false};
  std::atomic<int64_t> delayMs_{0};
  std::atomic<int> loads_{0};
  std::thread thread_;
  std::mutex relaysLock_;
  std::list<std::thread> relays_;  // one a connection
};

}  // namespace bankvox::testing
