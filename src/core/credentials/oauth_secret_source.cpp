#include "credentials/oauth_secret_source.h"

#include <utility>

#include "credentials/keyring_secret_source.h"
#include "oauth/provider.h"

namespace vusk::credentials {

OAuthSecretSource::OAuthSecretSource(const settings::Settings& settings)
    : entry_(refreshTokenEntryOf(settings)), client_(settings.tls.caFile), requests_(client_, settings.oauth) {}

std::variant<std::string, mail::SecretFault> OAuthSecretSource::fetch(const std::atomic<bool>& stop) {
  using Fault = mail::SecretFault::Kind;
  KeyringOutcome read = readSecret(entry_, &stop);
  if (read.kind != KeyringOutcome::Kind::done && stop.load()) return mail::SecretFault{.kind = Fault::stopped};
  if (read.kind == KeyringOutcome::Kind::notFound ||
      (read.kind == KeyringOutcome::Kind::done && read.secret.empty()))
    return mail::SecretFault{.kind = Fault::noRefreshToken};
  if (read.kind != KeyringOutcome::Kind::done) return secretFaultOf(read);

  oauth::TokenOutcome refreshed = requests_.refresh(read.secret, &stop);
  if (auto* fault = std::get_if<mail::TokenFault>(&refreshed)) return secretFaultOf(*fault);
  auto& grant = std::get<oauth::TokenGrant>(refreshed);
  // A provider that rotates refresh tokens has just retired the one read:
  // the new one must be there for the next log-in. Should the keyring fail
  // now, this log-in still has its access token; the next one will say
  // what the provider thinks of the old refresh token.
  if (!grant.refreshToken.empty() && grant.refreshToken != read.secret) storeSecret(entry_, grant.refreshToken);
  return std::move(grant.accessToken);
}

KeyringEntry refreshTokenEntryOf(const settings::Settings& settings) {
  return KeyringEntry{.account = settings.mailbox,
                      .server = "oauth2:" + oauth::endpointsOf(settings.oauth).tokenEndpoint};
}

mail::SecretFault secretFaultOf(const mail::TokenFault& fault) {
  using Kind = mail::TokenFault::Kind;
  switch (fault.kind) {
    case Kind::refused:
    case Kind::accessDenied:
    case Kind::expired:
      return {.kind = mail::SecretFault::Kind::tokenRefused, .token = fault};
    case Kind::stopped:
    case Kind::couldNotConnect:
    case Kind::untrusted:
    case Kind::timedOut:
    case Kind::httpStatus:
    case Kind::unreadableAnswer:
    case Kind::failed:
      break;
  }
  return {.kind = mail::SecretFault::Kind::tokenRequestFailed, .token = fault};
}

}  // namespace vusk::credentials
