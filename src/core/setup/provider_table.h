#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/net/channel.h"
#include "mail/sasl/auth_mechanism.h"

namespace vusk::setup {

// What the user should know about logging in to a provider before typing
// the secret. The words are wording::describe's.
enum class ProviderNote {
  none,
  authorisationCode,  // the client log-in takes an authorisation code from the web mail's settings,
                      // not the web password (QQ, NetEase, Sina, Sohu, 139, Aliyun)
  appPassword,        // an app password (after two-step sign-in), or OAuth 2.0 (Gmail, Yahoo, iCloud)
  oauthOnly,          // OAuth 2.0 only (auth = xoauth2): the secret is an access token, best from a
                      // token tool through password_command (Outlook.com, Microsoft 365)
  browserAuthorization,  // OAuth 2.0 only, and the deployer's client is configured: no secret to type, the
                         // set-up authorizes the program in the browser (never a table's note: the set-up's)
};

// Where an account's mail goes out and where its mailbox is read: the
// settings' host, port, tls, auth, imap_host, imap_port, imap_tls.
struct AccountServers {
  std::string smtpHost;
  int smtpPort = 0;
  mail::TlsMode smtpTls = mail::TlsMode::implicit;
  std::string imapHost;
  int imapPort = 0;
  mail::TlsMode imapTls = mail::TlsMode::implicit;  // never none
  mail::AuthMechanism auth = mail::AuthMechanism::automatic;
  ProviderNote note = ProviderNote::none;

  bool operator==(const AccountServers&) const = default;
};

// One row of a provider table: the mail domains it serves and their
// servers. A domain written "*.example.com" stands for every domain under
// example.com (not example.com itself).
struct ProviderRow {
  std::vector<std::string> domains;  // lower case
  AccountServers servers;
};

// The providers whose servers are known, looked up by the address's
// domain. The built-in table is setup/providers.tsv, compiled in; a
// deployer's own file in the same format may be put before it.
//
// The format: UTF-8 text, one row a line, `#` starting a comment line,
// blank lines ignored; the columns separated by one tab each:
//   domains (comma-separated)  smtp_host  smtp_port  smtp_tls  imap_host  imap_port  imap_tls  auth  note
// with the settings' words for tls (none|starttls|implicit), imap_tls
// (implicit|starttls) and auth (auto|login|plain|xoauth2|oauthbearer), and
// a note of none, authorisation-code, app-password or oauth-only.
class ProviderTable {
 public:
  ProviderTable() = default;

  // The table compiled into the program.
  static const ProviderTable& builtIn();

  // A table's text. On a fault returns nothing and sets `error` to a line
  // that names the line number and the column.
  static std::optional<ProviderTable> parse(std::string_view text, std::string& error);
  // A deployer's file (--providers FILE), read checked; `error` names the file.
  static std::optional<ProviderTable> load(const std::filesystem::path& file, std::string& error);

  // The first row serving the domain after the last "@" of `address`,
  // compared without regard to ASCII case; nothing for an address without
  // "@" or a domain no row serves.
  const ProviderRow* find(std::string_view address) const;

  const std::vector<ProviderRow>& rows() const { return rows_; }

 private:
  std::vector<ProviderRow> rows_;
};

// The domain of an address: what follows its last "@", in lower case;
// nothing when there is no "@" or nothing after it.
std::optional<std::string> domainOf(std::string_view address);

// The settings' words for a mode and back ("none", "starttls", "implicit").
std::string_view tlsWord(mail::TlsMode mode);
std::optional<mail::TlsMode> tlsModeOf(std::string_view word);

}  // namespace vusk::setup
