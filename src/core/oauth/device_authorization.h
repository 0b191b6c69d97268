#pragma once

#include <atomic>

#include "oauth/token_requests.h"

namespace vusk::oauth {

// RFC 8628, 3.4 and 3.5: polls the token endpoint for `code` until the user
// has authorized the device (the tokens), declined (accessDenied) or let the
// code run out (expired: the provider said so, or its expires_in passed).
// Waits `interval` between polls, five seconds more after each slow_down;
// `stop` (may be null) raised ends it within a fraction of a second
// (stopped).
TokenOutcome waitForAuthorization(const TokenRequests& requests, const DeviceCode& code,
                                  const std::atomic<bool>* stop);

}  // namespace vusk::oauth
