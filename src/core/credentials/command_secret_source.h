#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <variant>

#include "credentials/keyring.h"
#include "defaults.h"
#include "mail/sasl/log_in_method.h"
#include "mail/sasl/secret_source.h"
#include "settings/settings.h"

namespace vusk::credentials {

// The secret as the password command prints it, fetched anew for each
// log-in (a token tool hands out a fresh access token each time).
class CommandSecretSource : public mail::SecretSource {
 public:
  explicit CommandSecretSource(std::string command,
                               std::chrono::milliseconds limit = defaults::kPasswordCommandLimit);
  std::variant<std::string, mail::SecretFault> fetch(const std::atomic<bool>& stop) override;

 private:
  std::string command_;
  std::chrono::milliseconds limit_;
};

// How the settings' account logs in, to its SMTP server and its mailbox:
// their mechanism (key auth), and the secret's source: the OAuth 2.0
// provider's access token where oauth_provider is given, the password command
// where one is given, the password where one is given, else the system's
// keyring.
mail::LogInMethod logInMethodOf(const settings::Settings& settings);

// Where the keyring keeps the settings' account's secret: the mailbox (the
// log-in name) at the SMTP host, for the mailbox's log-in too.
KeyringEntry keyringEntryOf(const settings::Settings& settings);

}  // namespace vusk::credentials
