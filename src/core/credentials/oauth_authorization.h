#pragma once

#include <atomic>
#include <optional>
#include <variant>

#include "credentials/keyring.h"
#include "mail/secret_fault.h"
#include "oauth/https_client.h"
#include "oauth/token_requests.h"
#include "settings/settings.h"

namespace vusk::credentials {

// The device authorization flow (RFC 8628) for the settings' account, as
// `vusk-send --authorize` and a window's dialog run it:
//
//   OAuthAuthorization authorization(settings);
//   auto code = authorization.start(&stop);     // show code->userCode and
//                                               // code->verificationUri
//   auto fault = authorization.finish(*code, &stop);  // blocks until done
//
// `finish` polls until the user has authorized the program at the
// provider's page, then stores the refresh token in the keyring
// (refreshTokenEntryOf), never anywhere else. Raising `stop` from another
// thread ends either call soon after. Faults: tokenRefused (the provider's
// error; access_denied and expired_token as the token fault's kinds),
// tokenRequestFailed, keyringUnavailable.
class OAuthAuthorization {
 public:
  explicit OAuthAuthorization(const settings::Settings& settings);

  std::variant<oauth::DeviceCode, mail::SecretFault> start(const std::atomic<bool>* stop);
  // Nothing when the refresh token is stored.
  std::optional<mail::SecretFault> finish(const oauth::DeviceCode& code, const std::atomic<bool>* stop);

  const KeyringEntry& keyringEntry() const { return entry_; }

 private:
  KeyringEntry entry_;
  oauth::HttpsClient client_;
  oauth::TokenRequests requests_;
};

}  // namespace vusk::credentials
