#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "credentials/keyring.h"
#include "mail/net/channel.h"
#include "mail/sasl/secret_source.h"
#include "mail/smtp_outcome.h"
#include "setup/settings_writer.h"

namespace vusk::setup {

// The real log-in the set-up tries before it writes anything: the account's
// SMTP server with the typed secret, then QUIT. Its outcome is what the
// user is shown on failure (the server's reason). `caFile`: extra trusted
// CA certificates (tests); `connector` the socket connector by default.
// `stop` (may be null) raised ends the attempt (the dialog was closed).
// `source`, when given, fetches the secret instead (the OAuth 2.0 access
// token, fresh from the provider), and `secret` goes unused.
mail::SmtpOutcome tryLogIn(const std::string& mailbox, const AccountServers& servers, const std::string& secret,
                           const std::string& caFile = {}, std::unique_ptr<mail::Connector> connector = {},
                           const std::atomic<bool>* stop = nullptr,
                           std::shared_ptr<mail::SecretSource> source = {});

// Where the secret goes.
enum class SecretPlace {
  keyring,       // the system's keyring, for the mailbox at the SMTP host; the file names no secret
  settingsFile,  // `password = ...` in the (private) settings file: only when the user said so
};

// How saving the account ended.
struct SaveOutcome {
  enum class Kind {
    saved,               // the secret is where it was asked to go, and the file is written
    keyringUnavailable,  // no keyring to store it in (`keyringProblem`): nothing written; the caller
                         // may ask the user whether to keep it in the file instead
    keyringFailed,       // the keyring refused it: nothing written
    fileNotWritten,      // the file could not be written (`write`); the keyring may hold the secret
  };
  Kind kind = Kind::saved;
  mail::KeyringProblem keyringProblem = mail::KeyringProblem::failed;
  WriteOutcome write{};

  bool succeeded() const { return kind == Kind::saved; }
};

// Stores the secret (for SecretPlace::keyring) and writes the settings file
// `file` with the account (settingsTextWith: an existing file's other lines
// kept). Call it only after tryLogIn succeeded with the same values.
SaveOutcome saveAccount(const std::filesystem::path& file, const std::string& mailbox, const AccountServers& servers,
                        const std::string& secret, SecretPlace place);

// Writes the settings file `file` for an account that logs in with the
// program's own OAuth 2.0 authorization: no secret in it (the keyring holds
// the refresh token already), the file's oauth_* lines kept as they are.
WriteOutcome saveAuthorizedAccount(const std::filesystem::path& file, const std::string& mailbox,
                                   const AccountServers& servers);

}  // namespace vusk::setup
