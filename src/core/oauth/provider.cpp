#include "oauth/provider.h"

namespace vusk::oauth {

ProviderEndpoints endpointsOf(const settings::OAuthSettings& oauth) {
  switch (oauth.provider) {
    case settings::OAuthProvider::microsoft: {
      // The identity platform's v2.0 endpoints in the tenant's directory;
      // offline_access asks for the refresh token.
      const std::string base = "https://login.microsoftonline.com/" + oauth.tenant + "/oauth2/v2.0/";
      return {base + "devicecode", base + "token",
              "https://outlook.office.com/SMTP.Send https://outlook.office.com/IMAP.AccessAsUser.All "
              "offline_access"};
    }
    case settings::OAuthProvider::google:
      // Google hands out a refresh token to installed apps without asking.
      return {"https://oauth2.googleapis.com/device/code", "https://oauth2.googleapis.com/token",
              "https://mail.google.com/"};
    case settings::OAuthProvider::custom:
      return {oauth.deviceEndpoint, oauth.tokenEndpoint, oauth.scope};
    case settings::OAuthProvider::none:
      break;
  }
  return {};
}

std::string_view providerWord(settings::OAuthProvider provider) {
  switch (provider) {
    case settings::OAuthProvider::microsoft:
      return "microsoft";
    case settings::OAuthProvider::google:
      return "google";
    case settings::OAuthProvider::custom:
      return "custom";
    case settings::OAuthProvider::none:
      break;
  }
  return "none";
}

}  // namespace vusk::oauth
