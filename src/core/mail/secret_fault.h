#pragma once

namespace vusk::mail {

// Why the system's keyring could not be used.
enum class KeyringProblem {
  noSession,  // nothing to reach it through: no D-Bus session bus (POSIX), no logon session (Windows)
  noService,  // the session has no keyring service in it (POSIX: no Secret Service)
  failed,     // the keyring answered with an error (locked, refused, out of order)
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
  };
  Kind kind = Kind::failed;
  int exitStatus = 0;
  KeyringProblem keyringProblem = KeyringProblem::failed;
};

}  // namespace vusk::mail
