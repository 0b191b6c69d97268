/*
 * Runs the device authorization flow for the settings' account: start asks the provider for a
 * device code, and finish polls with that code until the user authorizes, then keeps the refresh
 * token in the keyring. Token and keyring faults both come back as log-in faults through the
 * secretFaultOf overloads.
 */
#include "credentials/oauth_authorization.h"

#include "credentials/keyring_secret_source.h"
#include "credentials/oauth_secret_source.h"
#include "oauth/device_authorization.h"

namespace vusk::credentials {

// requests_ is given client_, so client_ must be declared, and therefore built, before it.
OAuthAuthorization::OAuthAuthorization(const settings::Settings& settings)
    : entry_(refreshTokenEntryOf(settings)), client_(settings.tls.caFile), requests_(client_, settings.oauth) {}

std::variant<oauth::DeviceCode, mail::SecretFault> OAuthAuthorization::start(const std::atomic<bool>* stop) {
  auto code = requests_.requestDeviceCode(stop);
  if (auto* fault = std::get_if<mail::TokenFault>(&code)) return secretFaultOf(*fault);
  return std::move(std::get<oauth::DeviceCode>(code));
}

std::optional<mail::SecretFault> OAuthAuthorization::finish(const oauth::DeviceCode& code,
                                                            const std::atomic<bool>* stop) {
  oauth::TokenOutcome granted = oauth::waitForAuthorization(requests_, code, stop);
  if (auto* fault = std::get_if<mail::TokenFault>(&granted)) return secretFaultOf(*fault);
  const auto& grant = std::get<oauth::TokenGrant>(granted);
  // Without a refresh token every log-in would need the user at the
  // provider's page again: the scope lacks offline access, or the client
  // is not allowed one.
  if (grant.refreshToken.empty())
    return secretFaultOf(mail::TokenFault{.kind = mail::TokenFault::Kind::unreadableAnswer,
                                          .detail = "the provider gave no refresh_token"});
  // storeSecret replaces whatever the entry held, so authorizing again overwrites an earlier
  // refresh token.
  const KeyringOutcome stored = storeSecret(entry_, grant.refreshToken);
  // Any kind but done, such as unavailable with its problem, becomes keyringUnavailable, and the
  // granted tokens are dropped.
  if (stored.kind != KeyringOutcome::Kind::done) return secretFaultOf(stored);
  return std::nullopt;
}

}  // namespace vusk::credentials
