#include "oauth/device_authorization.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace vusk::oauth {
namespace {

using Clock = std::chrono::steady_clock;
using mail::TokenFault;

// Sleeps until `until`, looking at `stop` ten times a second; false when
// it was raised.
bool sleepUntil(Clock::time_point until, const std::atomic<bool>* stop) {
  while (Clock::now() < until) {
    if (stop && stop->load()) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(100), until - Clock::now()));
  }
  return !(stop && stop->load());
}

}  // namespace

TokenOutcome waitForAuthorization(const TokenRequests& requests, const DeviceCode& code,
                                  const std::atomic<bool>* stop) {
  const Clock::time_point expiry = Clock::now() + code.expiresIn;
  std::chrono::seconds interval = code.interval;
  for (;;) {
    const Clock::time_point nextPoll = Clock::now() + interval;
    if (nextPoll > expiry) return TokenFault{.kind = TokenFault::Kind::expired, .error = "expired_token"};
    if (!sleepUntil(nextPoll, stop)) return TokenFault{.kind = TokenFault::Kind::stopped};
    auto poll = requests.pollDeviceToken(code.deviceCode, stop);
    if (auto* grant = std::get_if<TokenGrant>(&poll)) return std::move(*grant);
    if (auto* fault = std::get_if<TokenFault>(&poll)) return std::move(*fault);
    // RFC 8628, 3.5: slow_down adds five seconds to this and every later wait.
    if (std::get<PollPending>(poll) == PollPending::slowDown) interval += std::chrono::seconds(5);
  }
}

}  // namespace vusk::oauth
