#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "setup/provider_table.h"

namespace vusk::setup {

// The account's part of a settings file, as the set-up writes it.
struct AccountSettings {
  std::string mailbox;
  AccountServers servers;
  // Written as `password = ...` only when the user chose to keep the
  // secret in the file; otherwise the file names no secret and the log-in
  // takes the keyring's.
  std::optional<std::string> password;
  // The log-in tried was the program's own OAuth 2.0 one, with the client
  // the file's oauth_* keys name: those lines stay as they are.
  bool keepOAuthKeys = false;
};

// The keys the set-up owns: in an existing file their lines are replaced,
// every other line (vendor.N, track_minutes, time-outs, comments) is kept.
// The OAuth 2.0 keys are among them: the set-up writes the log-in it has
// just tried with the typed secret, and a provider left beside it would
// take the log-in over (or, beside a password, make the file a fault);
// after a log-in through the program's own authorization with them, they
// stay (AccountSettings::keepOAuthKeys).
inline constexpr std::string_view kAccountKeys[] = {
    "host", "port", "tls", "mailbox", "password", "password_command", "auth", "imap_host", "imap_port", "imap_tls",
    "oauth_provider", "oauth_client_id", "oauth_client_secret", "oauth_tenant", "oauth_device_endpoint",
    "oauth_token_endpoint", "oauth_scope",
};

// The text of the settings file: `existing`'s lines with the account's
// keys taken out (the first one's place keeps the new account block, or the
// block goes at the top after the leading comments), and the account's
// keys written. Line ends as `existing` has them (LF for a new file).
std::string settingsTextWith(std::string_view existing, const AccountSettings& account);

// How writing the file ended.
struct WriteOutcome {
  enum class Kind {
    written,
    folderNotMade,      // its folder could not be made
    existingUnreadable, // a file is there and could not be read (it is kept as it was)
    notCreated,         // the private temporary file beside it could not be made
    notWritten,         // writing or flushing it failed
    notReplaced,        // it could not take the settings file's place
    doesNotLoad,        // written, but it does not load as settings (`detail`: the reader's words), as when
                        // a line kept from the old file is faulty
  };
  Kind kind = Kind::written;
  std::string detail;  // the system's words, for the technical detail; never a secret

  bool succeeded() const { return kind == Kind::written; }
};

// Writes the settings file whole: the existing file's other lines kept,
// into a temporary file in the same folder that is private from its
// creation (POSIX: mode 0600, made with O_EXCL; Windows: a protected DACL
// for the user, SYSTEM and Administrators alone), flushed to the disk, then
// renamed over `file`. Makes the folder when missing. On a failure the old
// file is left as it was.
WriteOutcome writeSettingsFile(const std::filesystem::path& file, const AccountSettings& account);

// Where the set-up writes: the --config file when given; else the settings
// file the program would read now (vusk.conf beside it, or the user's);
// else the user's own (settings::userSettingsFile). Nothing when not even
// that can be named.
std::optional<std::filesystem::path> setupTargetFile(const std::optional<std::filesystem::path>& explicitFile,
                                                     const std::filesystem::path& executableDir);

}  // namespace vusk::setup
