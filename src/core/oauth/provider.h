#pragma once

#include <string>
#include <string_view>

#include "settings/settings.h"

namespace vusk::oauth {

// Where the device authorization flow and the token requests go, and what
// the token is asked for: the provider's well-known endpoints and the
// scopes SMTP and IMAP need, or the settings' own for `custom`.
struct ProviderEndpoints {
  std::string deviceEndpoint;
  std::string tokenEndpoint;
  std::string scope;
};

ProviderEndpoints endpointsOf(const settings::OAuthSettings& oauth);

// The settings' word for the provider (microsoft, google, custom), for
// what the program prints.
std::string_view providerWord(settings::OAuthProvider provider);

}  // namespace vusk::oauth
