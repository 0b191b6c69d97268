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


// Whose device authorization and token endpoints the program asks for the
// account's OAuth 2.0 access token: none (the secret is a password, a
// command's output or the keyring's password), Microsoft's identity
// platform, Google's, or one named by its endpoints.
enum class OAuthProvider { none, microsoft, google, custom };

// The keys of the program's own OAuth 2.0 authorization (oauth_*). No
// client is built in: the deployer registers one and names it here.
struct OAuthSettings {
  OAuthProvider provider = OAuthProvider::none;  // key oauth_provider (microsoft|google|custom)
  std::string clientId;                          // key oauth_client_id: required with oauth_provider
  std::string clientSecret;                      // key oauth_client_secret: Google's installed apps have one;
                                                 // no user's secret, but never shown
  std::string tenant = "common";                 // key oauth_tenant: Microsoft's directory
  std::string deviceEndpoint;                    // key oauth_device_endpoint: custom only, https
  std::string tokenEndpoint;                     // key oauth_token_endpoint: custom only, https
  std::string scope;                             // key oauth_scope: custom only
};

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
  mail::AuthMechanism auth = mail::AuthMechanism::automatic;  // key auth (auto|login|plain|xoauth2|oauthbearer);
                                                             // xoauth2 for auto with oauth_provider
  // With oauth_provider, the secret is an access token the program gets
  // from the provider before each log-in, with the refresh token the
  // keyring holds (credentials::OAuthSecretSource).
  OAuthSettings oauth;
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

// What a deployer may ship in the settings file before any account is set
// up: the program's OAuth 2.0 client (the oauth_* keys) and the extra CA
// certificates (ca_file) its provider and mail server are trusted with.
struct OAuthPreset {
  OAuthSettings oauth;  // provider none: no client configured
  std::string caFile;   // as Settings::tls.caFile
  bool namesAccount = false;  // the file has a host or a mailbox line
};

// A lenient read of a settings file's text for its OAuthPreset alone: the
// other lines, an account's keys or none, are not looked at, so a file that
// names no account yet gives its preset. The oauth_* keys are checked
// together as parseSettings checks them; on a fault there, or a line of
// theirs given twice or with a control character, returns nothing and sets
// `error` (the line, never a value).
std::optional<OAuthPreset> parseOAuthPreset(std::string_view text, const std::filesystem::path& baseDir,
                                            std::string& error);

// The preset of the file, read checked: nothing when it is missing, cannot
// be read or its oauth_* keys are faulty (`error` says why, for the latter
// two).
std::optional<OAuthPreset> loadOAuthPreset(const std::filesystem::path& file, std::string& error);

// Whether the file is there but names no account yet (no host and no
// mailbox line), as a deployer ships it with the program's OAuth 2.0 client
// alone: the window programs set the account up at their first run then,
// as where no file is.
bool awaitsAccount(const std::filesystem::path& file);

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
