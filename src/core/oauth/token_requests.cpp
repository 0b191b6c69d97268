/*
 * Makes the OAuth requests of the device flow and of the refresh, and reads their JSON answers.
 * Each request goes through post, which adds the client's credentials and sends the form with the
 * HttpsClient. A transport fault becomes a TokenFault through tokenFaultOf. An answer is parsed by
 * documentOf, then read by errorOf when it is not a usable 200 and by grantOf or the device-code
 * reader when it is. Provider text kept in a fault is cut to kLongestShownText, and tokens and
 * posted values are wiped when no longer needed.
 */
#include "oauth/token_requests.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "mail/smtp/secret_text.h"

namespace vusk::oauth {
namespace {

using Json = nlohmann::json;
using mail::TokenFault;

// What of a provider's words is kept for the reason: enough for any real
// error description, not a page.
constexpr std::size_t kLongestShownText = 300;

std::string shortened(std::string text) {
  // The cut counts bytes, so a 500-byte description keeps its first 300 bytes.
  if (text.size() > kLongestShownText) text.resize(kLongestShownText);
  return text;
}

// A member of the answer that must be a string, or nothing.
std::optional<std::string> stringMember(const Json& document, const char* name) {
  const auto member = document.find(name);
  // A member of another type counts as missing, so "error": 5 reads as no error member.
  if (member == document.end() || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

// A number of seconds; some providers send it as a string.
std::optional<long long> secondsMember(const Json& document, const char* name) {
  const auto member = document.find(name);
  if (member == document.end()) return std::nullopt;
  // A JSON integer is taken as it is; a fraction such as 3600.5 reads as missing.
  if (member->is_number_integer()) return member->get<long long>();
  if (member->is_string()) {
    try {
      // std::stoll reads the leading number and ignores what follows, so "600" and "600s" both
      // give 600; text that is no number, or one too large for long long, throws and reads as
      // missing.
      return std::stoll(member->get<std::string>());
    } catch (...) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// A token goes into a SASL response: printable ASCII only.
bool isTokenText(const std::string& text) {
  // An empty string is not a token. Space, control bytes, DEL and non-ASCII bytes fail the test,
  // so only bytes 0x21 to 0x7e pass.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte < 0x7f;
  });
}

TokenFault unreadable(std::string why) {
  return TokenFault{.kind = TokenFault::Kind::unreadableAnswer, .detail = std::move(why)};
}

// The answer's JSON object, or nothing.
std::optional<Json> documentOf(const HttpsAnswer& answer) {
  // With exceptions off, text that is not JSON yields a discarded value instead of throwing; a
  // JSON array or string is rejected as well.
  Json document = Json::parse(answer.body, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return std::nullopt;
  return document;
}

// An answer that is no success: the provider's OAuth error where it gives
// one (RFC 6749, 5.2), else the HTTP status with the body's start.
TokenFault errorOf(const HttpsAnswer& answer, const std::optional<Json>& document) {
  if (document) {
    if (const auto error = stringMember(*document, "error")) {
      // refused is the default for an OAuth error; the cases below narrow it.
      TokenFault fault{.kind = TokenFault::Kind::refused, .httpStatus = static_cast<int>(answer.status)};
      fault.error = shortened(*error);
      fault.description = shortened(stringMember(*document, "error_description").value_or(""));
      // Microsoft's identity platform says authorization_declined for
      // RFC 8628's access_denied.
      if (*error == "access_denied" || *error == "authorization_declined")
        fault.kind = TokenFault::Kind::accessDenied;
      if (*error == "expired_token") fault.kind = TokenFault::Kind::expired;
      return fault;
    }
  }
  // Reached as well when the status is 200 but the body is no JSON object, so such an answer comes
  // back as an httpStatus fault carrying 200.
  return TokenFault{.kind = TokenFault::Kind::httpStatus,
                    .httpStatus = static_cast<int>(answer.status),
                    .detail = shortened(answer.body)};
}

// A successful token answer (RFC 6749, 5.1) as a grant.
std::variant<TokenGrant, TokenFault> grantOf(const Json& document) {
  TokenGrant grant;
  grant.accessToken = stringMember(document, "access_token").value_or("");
  // A missing access_token reads as empty and fails the test, just as one with a space in it does.
  if (!isTokenText(grant.accessToken)) return unreadable("no usable access_token in the answer");
  grant.refreshToken = stringMember(document, "refresh_token").value_or("");
  // An absent refresh_token is allowed and stays empty; one that is present must pass the same
  // test as the access token.
  if (!grant.refreshToken.empty() && !isTokenText(grant.refreshToken))
    return unreadable("an unusable refresh_token in the answer");
  // A missing or unreadable expires_in leaves 0.
  grant.expiresIn = std::chrono::seconds(secondsMember(document, "expires_in").value_or(0));
  return grant;
}

}  // namespace

TokenGrant::~TokenGrant() {
  mail::wipe(accessToken);
  mail::wipe(refreshToken);
}

mail::TokenFault tokenFaultOf(const HttpsFault& fault) {
  using Kind = HttpsFault::Kind;
  TokenFault token{.detail = fault.detail};
  switch (fault.kind) {
    case Kind::couldNotConnect:
      token.kind = TokenFault::Kind::couldNotConnect;
      break;
    case Kind::untrusted:
      token.kind = TokenFault::Kind::untrusted;
      break;
    case Kind::timedOut:
      token.kind = TokenFault::Kind::timedOut;
      break;
    case Kind::stopped:
      token.kind = TokenFault::Kind::stopped;
      break;
    case Kind::tooLarge:
      // A body past the limit is treated as an answer that cannot be read.
      token.kind = TokenFault::Kind::unreadableAnswer;
      break;
    case Kind::badAddress:
    case Kind::failed:
      token.kind = TokenFault::Kind::failed;
      break;
  }
  return token;
}

TokenRequests::TokenRequests(const HttpsClient& client, settings::OAuthSettings oauth)
    : client_(client), oauth_(std::move(oauth)), endpoints_(endpointsOf(oauth_)) {}

HttpsOutcome TokenRequests::post(const std::string& url, std::vector<FormField> fields,
                                 const std::atomic<bool>* stop) const {
  // fields is a copy, so the credentials are added to it and never to the caller's list.
  fields.emplace_back("client_id", oauth_.clientId);
  // A confidential or installed-app client proves itself in the body
  // (RFC 6749, 2.3.1), as Google's device flow asks.
  if (!oauth_.clientSecret.empty()) fields.emplace_back("client_secret", oauth_.clientSecret);
  HttpsOutcome outcome = client_.postForm(url, fields, stop);
  // Every value sent, the client secret and the device code or refresh token among them, is wiped
  // from this copy after the request.
  for (auto& field : fields) mail::wipe(field.second);
  return outcome;
}

std::variant<DeviceCode, TokenFault> TokenRequests::requestDeviceCode(const std::atomic<bool>* stop) const {
  const HttpsOutcome outcome = post(endpoints_.deviceEndpoint, {{"scope", endpoints_.scope}}, stop);
  if (const auto* fault = std::get_if<HttpsFault>(&outcome)) return tokenFaultOf(*fault);
  const auto& answer = std::get<HttpsAnswer>(outcome);
  const auto document = documentOf(answer);
  // Any status but 200, or a body that is no JSON object, goes to errorOf.
  if (answer.status != 200 || !document) return errorOf(answer, document);

  DeviceCode code;
  code.deviceCode = stringMember(*document, "device_code").value_or("");
  code.userCode = stringMember(*document, "user_code").value_or("");
  // Google still names it verification_url.
  code.verificationUri = stringMember(*document, "verification_uri")
                             .value_or(stringMember(*document, "verification_url").value_or(""));
  code.verificationUriComplete = stringMember(*document, "verification_uri_complete").value_or("");
  // The address is shown and opened in the browser: an https address of
  // printable ASCII and nothing else, whatever the answer holds.
  const auto isPage = [](const std::string& address) {
    return address.starts_with("https://") && isTokenText(address);
  };
  // All three are required; verification_uri_complete alone is optional.
  if (!isTokenText(code.deviceCode) || !isTokenText(code.userCode) || !isPage(code.verificationUri))
    return unreadable("the device code's answer lacks device_code, user_code or an https verification_uri");
  // An unusable complete address is dropped instead of failing the request, since verificationUri
  // still serves.
  if (!code.verificationUriComplete.empty() && !isPage(code.verificationUriComplete))
    code.verificationUriComplete.clear();
  // Bounded, so that a wild answer neither overflows the deadline's clock
  // nor keeps the user waiting for days.
  constexpr long long kLongestCodeLife = 24 * 60 * 60;
  constexpr long long kLongestInterval = 5 * 60;
  // Example: expires_in 900 stays 900, 200000 becomes 86400, and a missing or negative value
  // becomes 0 and is rejected on the next line.
  code.expiresIn = std::chrono::seconds(
      std::clamp(secondsMember(*document, "expires_in").value_or(0), 0LL, kLongestCodeLife));
  if (code.expiresIn.count() == 0) return unreadable("the device code's answer lacks expires_in");
  // A missing, zero or negative interval keeps the default of 5 seconds; 600 is cut to 300.
  if (const auto interval = secondsMember(*document, "interval"); interval && *interval > 0)
    code.interval = std::chrono::seconds(std::min(*interval, kLongestInterval));
  return code;
}

std::variant<TokenGrant, PollPending, TokenFault> TokenRequests::pollDeviceToken(
    const std::string& deviceCode, const std::atomic<bool>* stop) const {
  const HttpsOutcome outcome = post(
      endpoints_.tokenEndpoint,
      {{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}, {"device_code", deviceCode}}, stop);
  if (const auto* fault = std::get_if<HttpsFault>(&outcome)) return tokenFaultOf(*fault);
  const auto& answer = std::get<HttpsAnswer>(outcome);
  const auto document = documentOf(answer);
  // A 200 whose grant cannot be read returns that fault and is not treated as pending.
  if (answer.status == 200 && document) {
    auto grant = grantOf(*document);
    if (auto* fault = std::get_if<TokenFault>(&grant)) return std::move(*fault);
    return std::move(std::get<TokenGrant>(grant));
  }
  TokenFault fault = errorOf(answer, document);
  // Only these two OAuth errors keep polling; any other error, or an answer that is no OAuth
  // error, ends the flow as a fault.
  if (fault.kind == TokenFault::Kind::refused && fault.error == "authorization_pending")
    return PollPending::authorizationPending;
  if (fault.kind == TokenFault::Kind::refused && fault.error == "slow_down") return PollPending::slowDown;
  return fault;
}

TokenOutcome TokenRequests::refresh(const std::string& refreshToken, const std::atomic<bool>* stop) const {
  const HttpsOutcome outcome =
      post(endpoints_.tokenEndpoint, {{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}}, stop);
  if (const auto* fault = std::get_if<HttpsFault>(&outcome)) return tokenFaultOf(*fault);
  const auto& answer = std::get<HttpsAnswer>(outcome);
  const auto document = documentOf(answer);
  if (answer.status != 200 || !document) return errorOf(answer, document);
  // Reads the answer the same way as a successful device-flow poll; an empty refreshToken in the
  // grant means the provider sent no new one.
  auto grant = grantOf(*document);
  if (auto* fault = std::get_if<TokenFault>(&grant)) return std::move(*fault);
  return std::move(std::get<TokenGrant>(grant));
}

}  // namespace vusk::oauth
