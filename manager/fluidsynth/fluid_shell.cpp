// One connection to a FluidSynth shell: commands, their replies, and the
// run's deadline over both.
#include "manager/fluidsynth/fluid_shell.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <thread>

#include "manager/fluidsynth/fluid_protocol.h"
#include "manager/fluidsynth/session_keeper.h"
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
// How often a server awaited past the deadline is asked whether it works,
// for how long at most (as long as a keeper reads a load's reply), and how
// long the rest of the run has once its reply came.
constexpr std::chrono::milliseconds kWorkSlice{1000};
constexpr std::chrono::minutes kWorkBound{10};
constexpr std::chrono::seconds kAfterWork{10};
// How long a connection to a server with FluidSynth 2.6.0's thread layer
// stays open after its first reply. Measured on 2 loaded cores, 3,000
// sessions each: held 1 ms or 5 ms after the reply the server died, held
// 10 ms and more it did not; this is ten times the last hold that failed.
// A run holds so long itself only where it has no keeper, which holds
// longer (session_keeper.h).
constexpr std::chrono::milliseconds kCloseHold{50};
// The setting that FluidSynth 2.6.0 brought along with that thread layer.
const std::string kThreadLayerSign = "synth.limiter.active";

std::chrono::milliseconds until(FluidShell::Deadline deadline) {
  return std::chrono::milliseconds(remainingMs(deadline));
}

}  // namespace

FluidShell::FluidShell(std::unique_ptr<TcpSocket> socket, Deadline deadline, std::string peer)
    : socket_(std::move(socket)), deadline_(deadline), peer_(std::move(peer)) {
  std::random_device random;
  token_ = "bankvox-reply-end-" + std::to_string(random()) + std::to_string(random());
}

std::unique_ptr<FluidShell> FluidShell::connect(const Address& address,
                                                std::chrono::milliseconds connectTimeout,
                                                Deadline deadline, int32_t& code, std::string& why,
                                                const std::string& device) {
  const auto& [host, port] = address;
  NetResult result = NetResult::Failed;
  const auto timeout = std::min(connectTimeout, until(deadline));
  const std::string peer = device.empty() ? host + ":" + std::to_string(port) : device;
  WaitNotice notice("connecting to " + peer);
  std::unique_ptr<TcpSocket> socket =
      connectTcp(host, port, timeout, result, [&] { notice.tick(); });
  if (!socket) {
    const bool late = Clock::now() >= deadline;
    code = late ? kDeviceBusy : kDeviceNotFound;
    why = late                           ? "the run's deadline passed before it connected"
          : result == NetResult::Refused ? "connection refused"
          : result == NetResult::TimedOut
              ? "no answer to connecting within " + std::to_string(timeout.count()) + " ms"
              : "the host cannot be found or reached";
    return nullptr;
  }
  std::unique_ptr<FluidShell> shell(new FluidShell(std::move(socket), deadline, peer));
  std::vector<std::string> reply;
  // Our own first question, which a user never asked: the wait is named
  // by the server alone.
  WaitNotice first("waiting for " + peer + " to answer");
  code = shell->command("get " + kThreadLayerSign, reply, &first);
  if (code != 0) {
    why = shell->failure();
    return nullptr;
  }
  // Only a server that names the setting unknown is known to survive a
  // short session.
  const bool older =
      reply.size() == 1 && reply[0] == "get: no such setting '" + kThreadLayerSign + "'.";
  shell->closeHold_ = older ? std::chrono::milliseconds(0) : kCloseHold;
  return shell;
}

FluidShell::~FluidShell() {
  // A session cut off with a reply owed, or by a lost connection, is left
  // to the connection's keeper, which ends it safely where there is one.
  if (broken_) return;
  // What is left of a hold that began at the first reply, rounded up: the
  // keeper sleeps whole milliseconds.
  const auto left = [&](std::chrono::milliseconds hold) {
    if (!firstReply_ || closeHold_.count() == 0) return std::chrono::milliseconds(0);
    return std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(
                                                      *firstReply_ + hold - Clock::now()));
  };
  const std::chrono::milliseconds kept = left(SessionKeeper::kHold);
  if (socket_->handOverHold(kept)) {
    if (kept.count() > 0)
      debugLog("fluidsynth: the connection's keeper holds it " + std::to_string(kept.count()) +
               " ms more");
    return;
  }
  const std::chrono::milliseconds held = left(closeHold_);
  if (held.count() <= 0) return;
  debugLog("fluidsynth: connection held " + std::to_string(held.count()) +
           " ms more before it is closed");
  std::this_thread::sleep_for(held);
}

void FluidShell::noteReply() {
  if (!firstReply_) firstReply_ = Clock::now();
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
  // A caller's own notice says more; only without one is a text made.
  std::optional<WaitNotice> ownNotice;
  if (!notice)
    notice = &ownNotice.emplace("waiting for " + peer_ + " to answer '" +
                                line.substr(0, line.find(' ')) + "'");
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
        const auto took =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
        char milliseconds[32];
        std::snprintf(milliseconds, sizeof milliseconds, "%.1f",
                      static_cast<double>(took.count()) / 1000.0);
        debugLog("fluidsynth: '" + line.substr(0, line.find(' ')) + "' answered in " +
                 milliseconds + " ms, " + std::to_string(reply.size()) + " lines");
        noteReply();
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

int32_t FluidShell::commandOneLine(const std::string& line, std::string& reply, WaitNotice* notice,
                                   const std::function<bool()>& atWork) {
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
      noteReply();
      return 0;
    }
    if (pending_.size() > fluid::kMaxLine * 4) {
      failure_ = "a one-line reply longer than a line";
      return broken_ = kUndefinedError;
    }
    NetResult got = receiveUntil(deadline_, notice);
    if (got == NetResult::TimedOut && atWork) {
      // Past the deadline while the server works: the load is not lost,
      // only slow, and giving up now would report it failed.
      const Deadline bound = deadline_ + kWorkBound;
      bool waited = false;
      while (got == NetResult::TimedOut && Clock::now() < bound && atWork()) {
        if (!waited) debugLog("fluidsynth: past the deadline the server is still at work; waiting");
        waited = true;
        got = receiveUntil(std::min(bound, Clock::now() + kWorkSlice), notice);
      }
      if (got == NetResult::Ok) deadline_ = std::max(deadline_, Clock::now() + kAfterWork);
      if (got == NetResult::TimedOut) {
        fail(got);
        failure_ = "no reply before the deadline, and the server is not at work (stopped or hung)";
        return broken_;
      }
    }
    if (got != NetResult::Ok) return fail(got);
  }
}

}  // namespace sfman
