#pragma once

#include <atomic>
#include <string>
#include <variant>

#include "mail/secret_fault.h"

namespace vusk::mail {

// Where a log-in's secret comes from when it is not a fixed password: a
// token tool's output, fetched anew before each log-in, so that a
// short-lived access token is fresh whenever a connection is opened.
class SecretSource {
 public:
  virtual ~SecretSource() = default;
  // The secret, or why there is none. Blocks for a bounded time; `stop`
  // raised ends it early. The caller wipes the secret when done with it.
  virtual std::variant<std::string, SecretFault> fetch(const std::atomic<bool>& stop) = 0;
};

}  // namespace vusk::mail
