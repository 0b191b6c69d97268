/*
 * Maps SASL mechanisms to and from their names through one table. It also builds the OAuth 2.0
 * initial responses and reduces a server's error challenge to its "status" value.
 */
#include "mail/sasl/auth_mechanism.h"

#include <array>
#include <utility>

#include "mail/mime/base64.h"
#include "text/ascii.h"

namespace vusk::mail {
namespace {

// Searched in order by both lookups; parseAuthMechanism ignores ASCII case, so "Login" gives
// login.
constexpr std::array<std::pair<AuthMechanism, std::string_view>, 5> kNames{{
    {AuthMechanism::automatic, "auto"},
    {AuthMechanism::login, "LOGIN"},
    {AuthMechanism::plain, "PLAIN"},
    {AuthMechanism::xoauth2, "XOAUTH2"},
    {AuthMechanism::oauthbearer, "OAUTHBEARER"},
}};

// The ^A byte that separates the key=value fields of both OAuth responses.
constexpr char kSeparator = '\x01';

// A GS2 authorisation identity (RFC 5801, 4): "," and "=" escaped.
std::string gs2Name(std::string_view name) {
  // For example, "a,b=c" becomes "a=2Cb=3Dc".
  std::string escaped;
  for (const char c : name) {
    if (c == ',')
      escaped += "=2C";
    else if (c == '=')
      escaped += "=3D";
    else
      escaped += c;
  }
  return escaped;
}

}  // namespace

std::optional<AuthMechanism> parseAuthMechanism(std::string_view word) {
  for (const auto& [mechanism, name] : kNames)
    if (text::equalsIgnoringAsciiCase(word, name)) return mechanism;
  return std::nullopt;
}

std::string_view saslNameOf(AuthMechanism mechanism) {
  for (const auto& [known, name] : kNames)
    if (known == mechanism) return name;
  // Reached only by a value missing from kNames.
  return "auto";
}

bool isOAuth(AuthMechanism mechanism) {
  return mechanism == AuthMechanism::xoauth2 || mechanism == AuthMechanism::oauthbearer;
}

std::string oauthInitialResponse(AuthMechanism mechanism, std::string_view loginName, std::string_view token,
                                 std::string_view host, int port) {
  std::string response;
  if (mechanism == AuthMechanism::oauthbearer) {
    // The GS2 header: "n" means no channel binding, then the escaped name and the closing comma.
    response += "n,a=" + gs2Name(loginName) + ",";
    response += kSeparator;
    response += "host=" + std::string(host);
    response += kSeparator;
    response += "port=" + std::to_string(port);
  } else {
    // XOAUTH2 puts the name in as it is, without escaping.
    response += "user=" + std::string(loginName);
  }
  response += kSeparator;
  response += "auth=Bearer ";
  response += token;
  response += kSeparator;
  // The second ^A ends the whole response.
  response += kSeparator;
  return response;
}

std::string_view oauthErrorAcknowledgement(AuthMechanism mechanism) {
  return mechanism == AuthMechanism::oauthbearer ? std::string_view("\x01", 1) : std::string_view();
}

std::string oauthErrorStatus(std::string_view base64Challenge) {
  const std::string document = base64Decode(base64Challenge);
  // Not a JSON parser: the member is a string or a number, and nothing the
  // servers send puts an escaped quote in it.
  const auto key = document.find("\"status\"");
  if (key == std::string::npos) return {};
  auto at = document.find(':', key);
  if (at == std::string::npos) return {};
  // For {"status": "invalid_token"}, the search skips the colon and the space and lands on the
  // opening quote.
  at = document.find_first_not_of(" \t\r\n", at + 1);
  if (at == std::string::npos) return {};
  std::string status;
  if (document[at] == '"') {
    const auto end = document.find('"', at + 1);
    if (end == std::string::npos) return {};
    status = document.substr(at + 1, end - at - 1);
  } else {
    // A number such as {"status":401} ends at the ",", "}" or white space after it, or at the end
    // of the text.
    const auto end = document.find_first_of(",} \t\r\n", at);
    status = document.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }
  // Shown to the user: printable ASCII only, and short.
  std::string shown;
  for (const char c : status)
    if (c >= 0x20 && c < 0x7f && shown.size() < 64) shown += c;
  return shown;
}

}  // namespace vusk::mail
