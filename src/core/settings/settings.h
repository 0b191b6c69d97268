#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "defaults.h"
#include "mail/net/channel.h"
#include "mail/sasl/auth_mechanism.h"
#include "vendors/vendor_mailboxes.h"

namespace vusk::settings {


// The deployment's settings: the mail account, and the vendors' mailboxes
// where the deployer names others than the vendor directory's. Nothing of
// the account is compiled in.
struct Settings {
  std::string host;                                          // key host
  int port = defaults::kSmtpPort;                            // key port: 25, or 465 with tls = implicit
  mail::TlsSettings tls;                                     // keys tls (none|starttls|implicit), ca_file
                                                             // (tls: starttls unless set)
  std::string mailbox;                                       // key mailbox: log-in name and sender
  std::string password;                                      // key password; never logged or shown
  // key password_command: a command whose first line of output is the
  // secret (a password or an OAuth 2.0 access token), run before each
  // log-in; given instead of password. What it prints is never logged or shown.
  // With neither key the secret is the system keyring's, for the mailbox at
  // the host (credentials::logInMethodOf).
  std::string passwordCommand;
  mail::AuthMechanism auth = mail::AuthMechanism::automatic;  // key auth (auto|login|plain|xoauth2|oauthbearer)
  int replyTimeoutMs = defaults::kReplyTimeoutMs;            // key reply_timeout_ms
  int finalReplyTimeoutMs = defaults::kFinalReplyTimeoutMs;  // key final_reply_timeout_ms: the wait after the message
  vendors::MailboxOverrides vendorOverrides;  // keys vendor.N and vendor.N.false_positive (N = 1..16),
                                              // all optional
  // The same account's mailbox, watched after a send for what comes back.
  std::string imapHost;                                      // key imap_host: the SMTP host unless set
  int imapPort = defaults::kImapsPort;                       // key imap_port: 993, or 143 with imap_tls = starttls
  mail::TlsMode imapTls = mail::TlsMode::implicit;           // key imap_tls (implicit|starttls); never none
  int trackMinutes = defaults::kTrackMinutes;                // key track_minutes: 0 to 1440; 0: no watch
};

// Parses the text of a settings file: `key = value` lines, `#` starting a
// comment line, blank lines ignored, a UTF-8 byte order mark at the start
// skipped. On a fault returns nothing and sets `error` to a one-line
// description that names the line and, when it is a known one, the key, but
// no other text of the file: no value, no unknown key (either may be the
// password). `baseDir` resolves a relative ca_file.
std::optional<Settings> parseSettings(std::string_view text, const std::filesystem::path& baseDir,
                                      std::string& error);

// Whether `address` is one the mailbox and vendor keys take: one plain ASCII
// address (no blank, control, ",", ";", "<" or ">") whose domain after the
// last "@" is a mail domain (mail/net/host_names).
bool isSettingsAddress(std::string_view address);

// Where the settings are: `--config FILE` when given, else vusk.conf beside
// the executable, else the user's own (`userSettingsFile`: on POSIX
// $XDG_CONFIG_HOME/vusk/vusk.conf, ~/.config when unset; on Windows
// %APPDATA%\vusk\vusk.conf). The first candidate that exists; the explicit one even when it
// does not (so its absence is reported).
std::optional<std::filesystem::path> findSettingsFile(const std::optional<std::filesystem::path>& explicitFile,
                                                      const std::filesystem::path& executableDir);

// Reads the file, checked (a regular file of at most 64 KiB, not changed
// while read), and parses it. A file that holds a password or a password
// command (which leads to the secret, and runs as the user) must be its
// owner's alone (`exposureOf`: on POSIX no mode bit for group or others; on
// Windows no one but the owner, SYSTEM and Administrators may write it); on
// a fault `error` names the file and the fault.
std::optional<Settings> loadSettingsFile(const std::filesystem::path& file, std::string& error);

}  // namespace vusk::settings
