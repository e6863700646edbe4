/*
 * Runs shell commands over one socket and cuts the incoming bytes into reply lines. A factory
 * connects and hands the socket to the object; each command then collects lines until its own
 * sentinel comes back. Bytes not yet split wait in pending_, and the first failure stays in
 * broken_, which later calls return without touching the socket.
 */
#include "manager/fluid_shell.h"
#include "sfman/result_codes.h"

#include <random>

namespace sfman {

namespace {

using namespace bankvox::sf;  // the result codes
constexpr size_t kMaxReply = 16u << 20;

// Expects a failed result: anything but a timeout counts as a lost connection.
int32_t codeOf(NetResult result) {
  return result == NetResult::TimedOut ? kDeviceBusy : kDeviceNotFound;
}

}  // namespace

FluidShell::FluidShell(std::unique_ptr<TcpSocket> socket, std::chrono::milliseconds timeout)
    : socket_(std::move(socket)), timeout_(timeout) {
  std::random_device random;
  token_ = "bankvox-reply-end-" + std::to_string(random()) + std::to_string(random());
}

std::unique_ptr<FluidShell> FluidShell::connect(const std::string& host, uint16_t port,
                                                std::chrono::milliseconds connectTimeout,
                                                std::chrono::milliseconds timeout, int32_t& code) {
  NetResult result = NetResult::Failed;
  std::unique_ptr<TcpSocket> socket = connectTcp(host, port, connectTimeout, result);
  if (!socket) {
    code = kDeviceNotFound;
    return nullptr;
  }
  code = 0;
  return std::unique_ptr<FluidShell>(new FluidShell(std::move(socket), timeout));
}

int32_t FluidShell::command(const std::string& line, std::vector<std::string>& reply) {
  reply.clear();
  if (broken_) return broken_;
  // The counter gives each command its own end line, "-1" then "-2", so one reply's end cannot
  // pass for another's.
  const std::string sentinel = token_ + "-" + std::to_string(++sequence_);
  const auto deadline = std::chrono::steady_clock::now() + timeout_;
  auto left = [&] {
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return rest.count() < 0 ? std::chrono::milliseconds(0) : rest;
  };
  const NetResult sent = socket_->send(line + "\necho " + sentinel + "\n", timeout_);
  if (sent != NetResult::Ok) return broken_ = codeOf(sent);
  size_t replied = 0;
  for (;;) {
    size_t end;
    while ((end = pending_.find('\n')) != std::string::npos) {
      std::string text = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (!text.empty() && text.back() == '\r') text.pop_back();
      if (text == sentinel) return 0;
      replied += text.size();
      reply.push_back(std::move(text));
    }
    // Only an unfinished line is left here: of "a\r\nb", "a" is in reply and "b" waits for the
    // next receive. Counting both bounds a reply whose sentinel never comes.
    if (pending_.size() + replied > kMaxReply) return broken_ = kUndefinedError;
    const NetResult got = socket_->receive(pending_, left());
    if (got != NetResult::Ok) return broken_ = codeOf(got);
  }
}

}  // namespace sfman
