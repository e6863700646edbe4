#include "manager/fluidsynth/fluid_shell.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "manager/fluidsynth/fluid_protocol.h"
#include "manager/platform/debug_log.h"
#include "sfman/result_codes.h"

namespace sfman {

namespace {

using namespace bankvox::sf;  // the result codes
using Clock = std::chrono::steady_clock;
constexpr size_t kMaxReply = 16u << 20;
// How long a reply still owed at the deadline is read on, so that the
// connection is closed with nothing owed.
constexpr std::chrono::milliseconds kDrainGrace{400};
constexpr std::chrono::milliseconds kTickEvery{250};

std::chrono::milliseconds until(FluidShell::Deadline deadline) {
  return std::chrono::milliseconds(remainingMs(deadline));
}

}  // namespace

FluidShell::FluidShell(std::unique_ptr<TcpSocket> socket, Deadline deadline)
    : socket_(std::move(socket)), deadline_(deadline) {
  std::random_device random;
  token_ = "bankvox-reply-end-" + std::to_string(random()) + std::to_string(random());
}

std::unique_ptr<FluidShell> FluidShell::connect(const std::string& host, uint16_t port,
                                                std::chrono::milliseconds connectTimeout,
                                                Deadline deadline, int32_t& code,
                                                std::string& why) {
  NetResult result = NetResult::Failed;
  const auto timeout = std::min(connectTimeout, until(deadline));
  std::unique_ptr<TcpSocket> socket = connectTcp(host, port, timeout, result);
  if (!socket) {
    const bool late = Clock::now() >= deadline;
    code = late ? kDeviceBusy : kDeviceNotFound;
    why = late                                  ? "the run's deadline passed before it connected"
          : result == NetResult::Refused        ? "connection refused"
          : result == NetResult::TimedOut       ? "no answer to connecting within " +
                                                  std::to_string(timeout.count()) + " ms"
                                                : "the host cannot be found or reached";
    return nullptr;
  }
  code = 0;
  return std::unique_ptr<FluidShell>(new FluidShell(std::move(socket), deadline));
}

int32_t FluidShell::fail(NetResult result) {
  if (result == NetResult::TimedOut) {
    failure_ = "no reply before the deadline";
    return broken_ = kDeviceBusy;
  }
  failure_ = "the server closed the connection";
  return broken_ = kDeviceNotFound;
}

NetResult FluidShell::receiveUntil(Deadline until, WaitNotice* notice) {
  for (;;) {
    if (notice) notice->tick();
    const auto left = std::chrono::milliseconds(remainingMs(until));
    const NetResult got = socket_->receive(pending_, notice ? std::min(left, kTickEvery) : left);
    if (got != NetResult::TimedOut || Clock::now() >= until) return got;
  }
}

int32_t FluidShell::command(const std::string& line, std::vector<std::string>& reply,
                            WaitNotice* notice) {
  reply.clear();
  if (broken_) return broken_;
  const auto started = Clock::now();
  const std::string sentinel = token_ + "-" + std::to_string(++sequence_);
  const NetResult sent = socket_->send(line + "\necho " + sentinel + "\n", until(deadline_));
  if (sent != NetResult::Ok) return fail(sent);
  size_t replied = 0;
  bool draining = false;
  for (;;) {
    size_t end;
    while ((end = pending_.find('\n')) != std::string::npos) {
      std::string text = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (!text.empty() && text.back() == '\r') text.pop_back();
      if (text == sentinel) {
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
        char milliseconds[32];
        std::snprintf(milliseconds, sizeof milliseconds, "%.1f", took.count() / 1000.0);
        debugLog("fluidsynth: '" + line.substr(0, line.find(' ')) + "' answered in " +
                 milliseconds + " ms, " + std::to_string(reply.size()) + " lines");
        return 0;
      }
      replied += text.size();
      reply.push_back(std::move(text));
    }
    if (pending_.size() + replied > kMaxReply) {
      failure_ = "a reply longer than " + std::to_string(kMaxReply) + " bytes";
      return broken_ = kUndefinedError;
    }
    NetResult got = receiveUntil(draining ? deadline_ + kDrainGrace : deadline_, notice);
    if (got == NetResult::TimedOut && !draining) {
      draining = true;
      got = receiveUntil(deadline_ + kDrainGrace, nullptr);
    }
    if (got != NetResult::Ok) return fail(got);
  }
}

int32_t FluidShell::commandOneLine(const std::string& line, std::string& reply,
                                   WaitNotice* notice) {
  reply.clear();
  if (broken_) return broken_;
  const NetResult sent = socket_->send(line + "\n", until(deadline_));
  if (sent != NetResult::Ok) return fail(sent);
  for (;;) {
    const size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      reply = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (!reply.empty() && reply.back() == '\r') reply.pop_back();
      return 0;
    }
    if (pending_.size() > fluid::kMaxLine * 4) {
      failure_ = "a one-line reply longer than a line";
      return broken_ = kUndefinedError;
    }
    const NetResult got = receiveUntil(deadline_, notice);
    if (got != NetResult::Ok) return fail(got);
  }
}

}  // namespace sfman
