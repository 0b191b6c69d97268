#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <variant>

#include "mail/secret_fault.h"
#include "oauth/https_client.h"
#include "oauth/provider.h"
#include "settings/settings.h"

namespace vusk::oauth {

// What a token endpoint handed out. Move-only; both tokens are wiped when
// it goes.
struct TokenGrant {
  std::string accessToken;
  std::string refreshToken;  // empty: the provider kept the one it had
  std::chrono::seconds expiresIn{0};

  TokenGrant() = default;
  TokenGrant(TokenGrant&& other) noexcept = default;
  TokenGrant& operator=(TokenGrant&& other) noexcept = default;
  TokenGrant(const TokenGrant&) = delete;
  TokenGrant& operator=(const TokenGrant&) = delete;
  ~TokenGrant();
};

// The device endpoint's answer (RFC 8628, 3.2): what the user is shown, and
// what the polls send.
struct DeviceCode {
  std::string deviceCode;
  std::string userCode;
  std::string verificationUri;
  std::string verificationUriComplete;  // the address with the code in it, where the provider gives one
  std::chrono::seconds expiresIn{0};
  std::chrono::seconds interval{5};  // RFC 8628's default where none is given
};

// One poll of the token endpoint that is not over yet.
enum class PollPending { authorizationPending, slowDown };

using TokenOutcome = std::variant<TokenGrant, mail::TokenFault>;

// The OAuth 2.0 requests of the device flow and the refresh, over one
// HTTPS client; each answer read as RFC 6749 and RFC 8628 say, an error
// kept with the provider's words (`error`, `error_description`).
class TokenRequests {
 public:
  TokenRequests(const HttpsClient& client, settings::OAuthSettings oauth);

  // RFC 8628, 3.1: the device code for the client and the scopes.
  std::variant<DeviceCode, mail::TokenFault> requestDeviceCode(const std::atomic<bool>* stop) const;

  // RFC 8628, 3.4: one poll for the tokens the user's authorization gave.
  // access_denied and expired_token come back as their fault kinds.
  std::variant<TokenGrant, PollPending, mail::TokenFault> pollDeviceToken(const std::string& deviceCode,
                                                                          const std::atomic<bool>* stop) const;

  // RFC 6749, 6: a new access token for the refresh token.
  TokenOutcome refresh(const std::string& refreshToken, const std::atomic<bool>* stop) const;

  const ProviderEndpoints& endpoints() const { return endpoints_; }

 private:
  HttpsOutcome post(const std::string& url, std::vector<FormField> fields, const std::atomic<bool>* stop) const;

  const HttpsClient& client_;
  settings::OAuthSettings oauth_;
  ProviderEndpoints endpoints_;
};

// The HTTPS fault as a token request's.
mail::TokenFault tokenFaultOf(const HttpsFault& fault);

}  // namespace vusk::oauth
