#pragma once

#include <memory>

#include "mail/sasl/auth_mechanism.h"
#include "mail/sasl/secret_source.h"

namespace vusk::mail {

// How the account logs in, to its SMTP server and to its mailbox alike: the
// mechanism, and where its secret comes from when it is not the fixed
// password (a token tool run before each log-in).
struct LogInMethod {
  AuthMechanism mechanism = AuthMechanism::automatic;
  std::shared_ptr<SecretSource> secretSource;
};

}  // namespace vusk::mail
