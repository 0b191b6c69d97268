#pragma once

#include <atomic>
#include <string>
#include <variant>

#include "credentials/keyring.h"
#include "mail/sasl/secret_source.h"
#include "oauth/https_client.h"
#include "oauth/token_requests.h"
#include "settings/settings.h"

namespace vusk::credentials {

// The access token for a log-in, fresh from the provider before each one:
// the refresh token is read from the keyring and traded at the token
// endpoint (RFC 6749, 6); a refresh token the provider rotates is stored in
// its place. Any failure ends the log-in before the mail server is
// contacted, with the provider's error where it gave one.
class OAuthSecretSource : public mail::SecretSource {
 public:
  explicit OAuthSecretSource(const settings::Settings& settings);
  std::variant<std::string, mail::SecretFault> fetch(const std::atomic<bool>& stop) override;

 private:
  KeyringEntry entry_;
  oauth::HttpsClient client_;
  oauth::TokenRequests requests_;
};

// Where the keyring keeps the account's refresh token: the mailbox at
// "oauth2:" and the token endpoint, an entry apart from the password's.
KeyringEntry refreshTokenEntryOf(const settings::Settings& settings);

// A token request's fault as a log-in's.
mail::SecretFault secretFaultOf(const mail::TokenFault& fault);

}  // namespace vusk::credentials
