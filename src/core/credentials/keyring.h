#pragma once

#include <atomic>
#include <string>

#include "mail/secret_fault.h"

namespace vusk::credentials {

// Where the system's keyring keeps an account's secret: the account (the
// settings' mailbox, its log-in name) at its SMTP server.
struct KeyringEntry {
  std::string account;
  std::string server;
};

// What a keyring call did. Move-only; the secret is wiped when it goes.
struct KeyringOutcome {
  enum class Kind {
    done,         // read: `secret` holds it; store, remove: done
    notFound,     // there is no such entry
    unavailable,  // no keyring to ask (`problem`: noSession or noService)
    failed,       // the keyring answered with an error (`problem`: failed)
  };
  Kind kind = Kind::failed;
  mail::KeyringProblem problem = mail::KeyringProblem::failed;
  std::string secret;

  KeyringOutcome() = default;
  explicit KeyringOutcome(Kind kind, mail::KeyringProblem problem = mail::KeyringProblem::failed)
      : kind(kind), problem(problem) {}
  KeyringOutcome(KeyringOutcome&& other) noexcept;
  KeyringOutcome& operator=(KeyringOutcome&& other) noexcept;
  KeyringOutcome(const KeyringOutcome&) = delete;
  KeyringOutcome& operator=(const KeyringOutcome&) = delete;
  ~KeyringOutcome();

  static KeyringOutcome unavailableFor(mail::KeyringProblem why) { return KeyringOutcome(Kind::unavailable, why); }
};

// The system's keyring, one file per system: keyring_posix.cpp (the Secret
// Service through libsecret, in the default collection), keyring_win32.cpp
// (the Credential Manager, a generic credential). Each call asks the system
// anew; nothing is kept here, and the secret is never logged.
//
// `stop` (may be null) raised ends a wait for the keyring early, as failed.
KeyringOutcome readSecret(const KeyringEntry& entry, const std::atomic<bool>* stop = nullptr);
// Replaces whatever the entry held.
KeyringOutcome storeSecret(const KeyringEntry& entry, const std::string& secret);
KeyringOutcome removeSecret(const KeyringEntry& entry);

}  // namespace vusk::credentials
