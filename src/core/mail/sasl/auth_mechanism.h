#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vusk::mail {

// The SASL mechanism a log-in uses. `automatic` takes what the server
// offers of LOGIN and PLAIN, and an OAuth 2.0 one only where the server
// offers nothing else; the others are the deployer's explicit choice, and a
// server that does not offer it is not logged in to at all (its secret is
// meant for that mechanism alone: a bearer token is no password).
enum class AuthMechanism { automatic, login, plain, xoauth2, oauthbearer };

// The settings' word for it: auto, login, plain, xoauth2, oauthbearer
// (ASCII case ignored).
std::optional<AuthMechanism> parseAuthMechanism(std::string_view word);

// Its SASL name ("LOGIN", "XOAUTH2", ...); "auto" for `automatic`.
std::string_view saslNameOf(AuthMechanism mechanism);

bool isOAuth(AuthMechanism mechanism);

// The initial client response of an OAuth 2.0 mechanism (raw bytes, before
// base64), carrying the account and its access token:
//   XOAUTH2:      "user=" name ^A "auth=Bearer " token ^A ^A
//   OAUTHBEARER:  "n,a=" name "," ^A "host=" host ^A "port=" port ^A
//                 "auth=Bearer " token ^A ^A             (RFC 7628, 3.1)
// A comma or "=" in the name is escaped as "=2C" and "=3D" in the GS2
// header, as RFC 5801 asks.
std::string oauthInitialResponse(AuthMechanism mechanism, std::string_view loginName, std::string_view token,
                                 std::string_view host, int port);

// What the client answers when the server, instead of accepting the token,
// sends its error as a challenge: the exchange must be ended by the client
// before the server gives its final refusal. An empty response for
// XOAUTH2, a single ^A for OAUTHBEARER (RFC 7628, 3.2.3).
std::string_view oauthErrorAcknowledgement(AuthMechanism mechanism);

// The server's error challenge (base64 of a small JSON document such as
// {"status":"invalid_token","scope":"..."}), decoded and reduced to the
// value of its "status" member; empty when it has none.
std::string oauthErrorStatus(std::string_view base64Challenge);

}  // namespace vusk::mail
