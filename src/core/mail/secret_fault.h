#pragma once

#include <string>

namespace vusk::mail {

// Why the system's keyring could not be used.
enum class KeyringProblem {
  noSession,  // nothing to reach it through: no D-Bus session bus (POSIX), no logon session (Windows)
  noService,  // the session has no keyring service in it (POSIX: no Secret Service)
  failed,     // the keyring answered with an error (locked, refused, out of order)
};

// Why a request to the OAuth 2.0 provider's token or device endpoint gave
// no token: the HTTPS request's fault, or the provider's own answer.
struct TokenFault {
  enum class Kind {
    couldNotConnect,   // no connection to the provider (name not found, refused, unreachable)
    untrusted,         // TLS failed: the certificate is not trusted or not for that host
    timedOut,          // the request did not end in time
    stopped,           // given up while it ran (the program is closing, the user cancelled)
    httpStatus,        // an HTTP error without an OAuth error in it (`httpStatus`, `detail`: the body's start)
    unreadableAnswer,  // the answer is not the JSON the protocol has (or too large)
    failed,            // any other fault of the request (`detail`)
    refused,           // the provider's OAuth error (`error`, `description`), e.g. invalid_grant
    accessDenied,      // the user declined the authorization
    expired,           // the device code ran out before the user authorized it
  };
  Kind kind = Kind::failed;
  int httpStatus = 0;
  std::string error{};        // the provider's `error` code
  std::string description{};  // its `error_description`, where it gave one
  std::string detail{};       // the technical cause (libcurl's words, the body's start)
};

// Why a secret fetched for a log-in did not come.
struct SecretFault {
  enum class Kind {
    notStarted,  // the program that gives it could not be started
    failed,      // it ended with a non-zero status (`exitStatus`)
    noOutput,    // it ended well but printed no secret
    unusable,    // what it printed holds a control character: no secret has one,
                 // and a NUL would cut PLAIN's response short
    timedOut,    // it did not end in time and was stopped
    stopped,     // the log-in was given up while it ran (the program is closing)
    notInKeyring,        // the system's keyring holds no secret for the account at its server
    keyringUnavailable,  // the system's keyring could not be used (`keyringProblem`)
    noRefreshToken,      // OAuth 2.0: the keyring holds no refresh token yet (the authorization was never run)
    tokenRefused,        // OAuth 2.0: the provider refused to refresh the access token (`token`)
    tokenRequestFailed,  // OAuth 2.0: the request for the access token failed (`token`)
  };
  Kind kind = Kind::failed;
  int exitStatus = 0;
  KeyringProblem keyringProblem = KeyringProblem::failed;
  TokenFault token{};
};

}  // namespace vusk::mail
