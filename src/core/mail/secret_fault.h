#pragma once

namespace vusk::mail {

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
  };
  Kind kind = Kind::failed;
  int exitStatus = 0;
};

}  // namespace vusk::mail
