#include "settings/settings.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <limits>
#include <map>
#include <system_error>
#include <vector>

#include "mail/net/host_names.h"
#include "mail/mime/mailbox.h"
#include "settings/file_exposure.h"
#include "settings/user_settings_file.h"
#include "platform/checked_file.h"
#include "platform/native_path.h"

namespace vusk::settings {
namespace {

constexpr std::string_view kWhitespace = " \t\r\n\v\f";

// A settings file is a few dozen short lines; anything much larger is not
// one, and is refused before it is read.
constexpr std::uint64_t kLargestSettingsFile = 64 * 1024;

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(kWhitespace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kWhitespace);
  return text.substr(first, last - first + 1);
}

// One `key = value` line of the file.
struct SettingLine {
  int number = 0;
  std::string key;
  std::string value;
};

// Errors name the line and, for a known key, the key; never anything else
// of the line. A value may be the password put on the wrong line, and an
// "unknown key" may be a password line with a typo ("password: ...").
std::string lineError(int number, const std::string& fault) { return "line " + std::to_string(number) + ": " + fault; }

// The rule of one key: whether the file must give it, what a required key
// given empty is told, and what its value does to the settings (a fault,
// without the line's number, or nothing).
struct SettingKey {
  std::string key;
  bool required = false;
  std::string_view emptyFault;  // a required key given empty; else its rule says
  std::function<std::optional<std::string>(std::string_view value, const std::filesystem::path& baseDir,
                                           Settings& settings)>
      apply;
};

const std::vector<SettingKey>& settingKeys();

const SettingKey* findKey(std::string_view key) {
  for (const auto& candidate : settingKeys())
    if (candidate.key == key) return &candidate;
  return nullptr;
}

// The text's lines, without their line ends.
std::vector<std::string_view> textLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  return lines;
}

// Splits the text into its setting lines; comments and blank lines go.
std::optional<std::vector<SettingLine>> splitLines(std::string_view text, std::string& error) {
  std::vector<SettingLine> lines;
  std::map<std::string, int, std::less<>> firstLineOf;
  int number = 0;
  for (const std::string_view raw : textLines(text)) {
    ++number;
    const std::string_view line = trimmed(raw);
    if (line.empty() || line.front() == '#') continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) {
      error = lineError(number, "expected \"key = value\"");
      return std::nullopt;
    }
    const std::string key(trimmed(line.substr(0, equals)));
    if (key.empty()) {
      error = lineError(number, "missing key before \"=\"");
      return std::nullopt;
    }
    if (!findKey(key)) {
      error = lineError(number, "unknown key");
      return std::nullopt;
    }
    if (const auto first = firstLineOf.find(key); first != firstLineOf.end()) {
      error = lineError(number, "duplicate key \"" + key + "\" (first given on line " +
                                    std::to_string(first->second) + ")");
      return std::nullopt;
    }
    firstLineOf.emplace(key, number);
    const std::string_view value = trimmed(line.substr(equals + 1));
    // A NUL would cut the value where a C string ends (the host name the
    // resolver sees), and the other control characters have no place in
    // any value; the password's line is named like any other, never shown.
    if (mail::hasControlCharacter(value)) {
      error = lineError(number, "control character in the value of \"" + key + "\"");
      return std::nullopt;
    }
    lines.push_back({number, key, std::string(value)});
  }
  return lines;
}

std::optional<long long> parseInteger(std::string_view text) {
  long long value = 0;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (status != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<mail::TlsMode> parseTlsMode(std::string_view text) {
  if (text == "none") return mail::TlsMode::none;
  if (text == "starttls") return mail::TlsMode::starttls;
  if (text == "implicit") return mail::TlsMode::implicit;
  return std::nullopt;
}

constexpr std::string_view kPlainAddressRule =
    "(expected a plain ASCII address of at most 254 characters, without blanks, \",\", \";\", \"<\" or \">\")";

// A day: a watch longer than that would outlive any answer worth waiting for.
constexpr long long kLongestTrackMinutes = 24 * 60;

// A vendor mailbox goes into the recipient list as it is, with ";" after
// it, and the list is split again at "," and ";": a plain address only.
bool isPlainAddress(std::string_view address) {
  if (address.empty() || address.size() > mail::kLongestAddress) return false;
  for (const char ch : address) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7F) return false;
    if (ch == ',' || ch == ';' || ch == '<' || ch == '>') return false;
  }
  return true;
}

constexpr std::string_view kDomainRule =
    "(expected a domain after the last \"@\", such as example.com, or an address literal in brackets)";

// The domain lends the Message-ID its right-hand side and the server
// routes by it: it must be one a mail can carry.
bool hasMailDomain(std::string_view address) {
  const auto at = address.rfind('@');
  return at != std::string_view::npos && mail::isMailDomain(address.substr(at + 1));
}

}  // namespace

bool isSettingsAddress(std::string_view address) { return isPlainAddress(address) && hasMailDomain(address); }

namespace {

// A fault of an address setting, or nothing.
std::optional<std::string> addressFault(const std::string& key, std::string_view address) {
  if (!isPlainAddress(address)) return "bad address for " + key + " " + std::string(kPlainAddressRule);
  if (!hasMailDomain(address)) return "bad domain in the address for " + key + " " + std::string(kDomainRule);
  return std::nullopt;
}

// A server's host name or address, into `Settings::*field` (the SMTP
// server's, or the mailbox's). Empty is left to the check of required keys.
auto hostSetter(std::string key, std::string Settings::*field) {
  return [key = std::move(key), field](std::string_view value, const std::filesystem::path&,
                                       Settings& settings) -> std::optional<std::string> {
    if (value.empty()) return std::nullopt;
    auto host = mail::connectableHost(value);
    if (!host)
      return "bad " + key +
             " (expected a host name of letters, digits, hyphens and dots, at most 253 characters, or an IPv4 or "
             "IPv6 address)";
    settings.*field = std::move(*host);
    return std::nullopt;
  };
}

// A port, into `Settings::*field`.
auto portSetter(std::string key, int Settings::*field) {
  return [key = std::move(key), field](std::string_view value, const std::filesystem::path&,
                                       Settings& settings) -> std::optional<std::string> {
    const auto port = parseInteger(value);
    if (!port || *port < 1 || *port > 65535) return "bad " + key + " (expected 1 to 65535)";
    settings.*field = static_cast<int>(*port);
    return std::nullopt;
  };
}

std::optional<std::string> applyTls(std::string_view value, const std::filesystem::path&, Settings& settings) {
  const auto mode = parseTlsMode(value);
  if (!mode) return "unknown TLS mode (expected none, starttls or implicit)";
  settings.tls.mode = *mode;
  return std::nullopt;
}

// The mailbox is read with the account's password: never without TLS.
std::optional<std::string> applyImapTls(std::string_view value, const std::filesystem::path&, Settings& settings) {
  const auto mode = parseTlsMode(value);
  if (!mode || *mode == mail::TlsMode::none) return "unknown IMAP TLS mode (expected starttls or implicit)";
  settings.imapTls = *mode;
  return std::nullopt;
}

std::optional<std::string> applyTrackMinutes(std::string_view value, const std::filesystem::path&,
                                             Settings& settings) {
  const auto minutes = parseInteger(value);
  if (!minutes || *minutes < 0 || *minutes > kLongestTrackMinutes)
    return "bad track_minutes (expected 0 to " + std::to_string(kLongestTrackMinutes) + ")";
  settings.trackMinutes = static_cast<int>(*minutes);
  return std::nullopt;
}

std::optional<std::string> applyCaFile(std::string_view value, const std::filesystem::path& baseDir,
                                       Settings& settings) {
  if (value.empty()) return std::nullopt;
  const std::filesystem::path caFile = platform::pathFromUtf8(std::string(value));
  settings.tls.caFile = platform::utf8Of(caFile.is_absolute() ? caFile : baseDir / caFile);
  return std::nullopt;
}

std::optional<std::string> applyMailbox(std::string_view value, const std::filesystem::path&, Settings& settings) {
  // The sender of every mail and the MAIL FROM address: checked as the
  // vendors' are, so nothing can ride along into the command.
  if (!value.empty())
    if (auto fault = addressFault("mailbox", value)) return fault;
  settings.mailbox = value;
  return std::nullopt;
}

std::optional<std::string> applyPassword(std::string_view value, const std::filesystem::path&, Settings& settings) {
  if (value.empty()) return "missing password (the value is empty)";
  settings.password = value;
  return std::nullopt;
}

std::optional<std::string> applyPasswordCommand(std::string_view value, const std::filesystem::path&,
                                                Settings& settings) {
  if (value.empty()) return "empty password_command";
  settings.passwordCommand = value;
  return std::nullopt;
}

std::optional<std::string> applyAuth(std::string_view value, const std::filesystem::path&, Settings& settings) {
  const auto mechanism = mail::parseAuthMechanism(value);
  if (!mechanism) return "unknown auth (expected auto, login, plain, xoauth2 or oauthbearer)";
  settings.auth = *mechanism;
  return std::nullopt;
}

std::optional<std::string> applyOAuthProvider(std::string_view value, const std::filesystem::path&,
                                              Settings& settings) {
  if (value == "microsoft") settings.oauth.provider = OAuthProvider::microsoft;
  else if (value == "google") settings.oauth.provider = OAuthProvider::google;
  else if (value == "custom") settings.oauth.provider = OAuthProvider::custom;
  else return "unknown oauth_provider (expected microsoft, google or custom)";
  return std::nullopt;
}

// A value that goes into the provider's form or address as it is, into
// `OAuthSettings::*field`.
auto oauthSetter(std::string key, std::string OAuthSettings::*field) {
  return [key = std::move(key), field](std::string_view value, const std::filesystem::path&,
                                       Settings& settings) -> std::optional<std::string> {
    if (value.empty()) return "empty " + key;
    settings.oauth.*field = value;
    return std::nullopt;
  };
}

// The tenant goes into the endpoints' path: a directory's name or id only.
std::optional<std::string> applyOAuthTenant(std::string_view value, const std::filesystem::path&,
                                            Settings& settings) {
  const bool plain = !value.empty() && value.size() <= 253 && std::all_of(value.begin(), value.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
  if (!plain) return "bad oauth_tenant (expected a directory's name or id: letters, digits, hyphens and dots)";
  settings.oauth.tenant = value;
  return std::nullopt;
}

// An endpoint: the refresh token goes there, so only over TLS.
auto endpointSetter(std::string key, std::string OAuthSettings::*field) {
  return [key = std::move(key), field](std::string_view value, const std::filesystem::path&,
                                       Settings& settings) -> std::optional<std::string> {
    const bool https = value.size() > 8 && value.substr(0, 8) == "https://" &&
                       value.find_first_of(" \t") == std::string_view::npos;
    if (!https) return "bad " + key + " (expected an https:// address)";
    settings.oauth.*field = value;
    return std::nullopt;
  };
}

// A wait in milliseconds, into `Settings::*field`.
auto waitSetter(std::string key, int Settings::*field) {
  return [key = std::move(key), field](std::string_view value, const std::filesystem::path&,
                                       Settings& settings) -> std::optional<std::string> {
    const auto timeout = parseInteger(value);
    if (!timeout || *timeout < 1 || *timeout > std::numeric_limits<int>::max())
      return "bad " + key + " (expected milliseconds above 0)";
    settings.*field = static_cast<int>(*timeout);
    return std::nullopt;
  };
}

// A vendor mailbox for one row, into `MailboxOverrides::*column`.
auto mailboxSetter(std::string key, std::array<std::string, vendors::kVendorCount> vendors::MailboxOverrides::*column,
                   std::size_t at) {
  return [key = std::move(key), column, at](std::string_view value, const std::filesystem::path&,
                                            Settings& settings) -> std::optional<std::string> {
    if (auto fault = addressFault(key, value)) return fault;
    (settings.vendorOverrides.*column)[at] = value;
    return std::nullopt;
  };
}

// Every key a settings file may hold, in the order in which a missing one
// is reported: the one list that the parser, the check for unknown keys and
// the check for missing ones read.
const std::vector<SettingKey>& settingKeys() {
  static const std::vector<SettingKey> keys = [] {
    std::vector<SettingKey> table{
        {"host", true, "empty host", hostSetter("host", &Settings::host)},
        {"port", false, {}, portSetter("port", &Settings::port)},
        {"tls", false, {}, applyTls},
        {"ca_file", false, {}, applyCaFile},
        {"mailbox", true, "empty mailbox", applyMailbox},
        // One of the two is required (checked after the lines).
        {"password", false, {}, applyPassword},
        {"password_command", false, {}, applyPasswordCommand},
        {"auth", false, {}, applyAuth},
        {"reply_timeout_ms", false, {}, waitSetter("reply_timeout_ms", &Settings::replyTimeoutMs)},
        {"final_reply_timeout_ms", false, {}, waitSetter("final_reply_timeout_ms", &Settings::finalReplyTimeoutMs)},
        {"imap_host", false, {}, hostSetter("imap_host", &Settings::imapHost)},
        {"imap_port", false, {}, portSetter("imap_port", &Settings::imapPort)},
        {"imap_tls", false, {}, applyImapTls},
        {"track_minutes", false, {}, applyTrackMinutes},
        {"oauth_provider", false, {}, applyOAuthProvider},
        {"oauth_client_id", false, {}, oauthSetter("oauth_client_id", &OAuthSettings::clientId)},
        {"oauth_client_secret", false, {}, oauthSetter("oauth_client_secret", &OAuthSettings::clientSecret)},
        {"oauth_tenant", false, {}, applyOAuthTenant},
        {"oauth_device_endpoint", false, {}, endpointSetter("oauth_device_endpoint", &OAuthSettings::deviceEndpoint)},
        {"oauth_token_endpoint", false, {}, endpointSetter("oauth_token_endpoint", &OAuthSettings::tokenEndpoint)},
        {"oauth_scope", false, {}, oauthSetter("oauth_scope", &OAuthSettings::scope)},
    };
    // Each vendor's mailboxes come from the vendor directory; a line here
    // names another for that row: vendor.N for samples (and for false
    // positives too, unless vendor.N.false_positive is given).
    for (int row = 1; row <= vendors::kVendorCount; ++row) {
      const auto at = static_cast<std::size_t>(row - 1);
      const std::string key = "vendor." + std::to_string(row);
      table.push_back({key, false, {}, mailboxSetter(key, &vendors::MailboxOverrides::sample, at)});
      const std::string falsePositiveKey = key + ".false_positive";
      table.push_back(
          {falsePositiveKey, false, {}, mailboxSetter(falsePositiveKey, &vendors::MailboxOverrides::falsePositive, at)});
    }
    return table;
  }();
  return keys;
}

// The oauth_* keys checked together: a fault naming the line, or nothing.
// The access token is the account's secret then: no password beside it,
// and no mechanism that would send it as a password.
std::optional<std::string> oauthFault(Settings& settings,
                                      const std::map<std::string_view, const SettingLine*, std::less<>>& lineOf) {
  const auto lineOfKey = [&](std::string_view key) { return lineOf.at(key)->number; };
  constexpr std::string_view kOAuthKeys[] = {"oauth_client_id",       "oauth_client_secret", "oauth_tenant",
                                             "oauth_device_endpoint", "oauth_token_endpoint", "oauth_scope"};
  constexpr std::string_view kCustomKeys[] = {"oauth_device_endpoint", "oauth_token_endpoint", "oauth_scope"};
  const OAuthProvider provider = settings.oauth.provider;
  if (provider == OAuthProvider::none) {
    for (const auto key : kOAuthKeys)
      if (lineOf.contains(key)) return lineError(lineOfKey(key), std::string(key) + " without oauth_provider");
    return std::nullopt;
  }
  const int providerLine = lineOfKey("oauth_provider");
  for (const std::string_view key : {"password", "password_command"})
    if (lineOf.contains(key))
      return lineError(lineOfKey(key), std::string(key) +
                                           " given with oauth_provider (keep one: with oauth_provider the secret is "
                                           "the provider's access token)");
  if (!lineOf.contains("oauth_client_id"))
    return lineError(providerLine, "oauth_provider without oauth_client_id (the client ID you registered)");
  for (const auto key : kCustomKeys) {
    const bool given = lineOf.contains(key);
    if (provider == OAuthProvider::custom && !given)
      return lineError(providerLine, "oauth_provider = custom without " + std::string(key));
    if (provider != OAuthProvider::custom && given)
      return lineError(lineOfKey(key), std::string(key) + " is for oauth_provider = custom only");
  }
  if (provider != OAuthProvider::microsoft && lineOf.contains("oauth_tenant"))
    return lineError(lineOfKey("oauth_tenant"), "oauth_tenant is for oauth_provider = microsoft only");
  switch (settings.auth) {
    case mail::AuthMechanism::automatic:
      settings.auth = mail::AuthMechanism::xoauth2;
      break;
    case mail::AuthMechanism::login:
    case mail::AuthMechanism::plain:
      return lineError(lineOfKey("auth"),
                       "auth login or plain with oauth_provider (an access token is no password: use xoauth2 or "
                       "oauthbearer)");
    case mail::AuthMechanism::xoauth2:
    case mail::AuthMechanism::oauthbearer:
      break;
  }
  return std::nullopt;
}

struct ParseOutcome {
  std::optional<Settings> settings;
  bool holdsPassword = false;  // a password line with a value, even in a faulty file
};

// Looked for line by line on its own, so that a file with a fault elsewhere
// is still known to hold a password.
// A password command counts too: it leads to the secret, and whoever may
// change it chooses what runs as the user.
bool holdsPassword(std::string_view text) {
  for (const std::string_view raw : textLines(text)) {
    const std::string_view line = trimmed(raw);
    const auto equals = line.find('=');
    if (equals == std::string_view::npos || trimmed(line.substr(equals + 1)).empty()) continue;
    const std::string_view key = trimmed(line.substr(0, equals));
    if (key == "password" || key == "password_command") return true;
  }
  return false;
}

ParseOutcome parse(std::string_view text, const std::filesystem::path& baseDir, std::string& error) {
  // Editors on Windows start a UTF-8 file with a byte order mark.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  ParseOutcome outcome;
  outcome.holdsPassword = holdsPassword(text);
  const auto lines = splitLines(text, error);
  if (!lines) return outcome;

  Settings settings;
  std::map<std::string_view, const SettingLine*, std::less<>> lineOf;
  for (const auto& line : *lines) {
    lineOf.emplace(line.key, &line);
    if (auto fault = findKey(line.key)->apply(line.value, baseDir, settings)) {
      error = lineError(line.number, *fault);
      return outcome;
    }
  }

  for (const auto& rule : settingKeys()) {
    if (!rule.required) continue;
    const auto at = lineOf.find(rule.key);
    if (at == lineOf.end()) {
      error = "missing required key \"" + rule.key + "\"";
      return outcome;
    }
    if (!rule.emptyFault.empty() && at->second->value.empty()) {
      error = lineError(at->second->number, std::string(rule.emptyFault));
      return outcome;
    }
  }

  if (lineOf.contains("password") && lineOf.contains("password_command")) {
    error = lineError(lineOf.at("password_command")->number,
                      "password_command given with password (keep one: the command's output is the secret)");
    return outcome;
  }
  if (auto fault = oauthFault(settings, lineOf)) {
    error = *fault;
    return outcome;
  }
  if (!lineOf.contains("port"))
    settings.port = settings.tls.mode == mail::TlsMode::implicit ? defaults::kSmtpsPort : defaults::kSmtpPort;
  if (!lineOf.contains("imap_port"))
    settings.imapPort = settings.imapTls == mail::TlsMode::implicit ? defaults::kImapsPort : defaults::kImapPort;
  if (settings.imapHost.empty()) settings.imapHost = settings.host;
  outcome.settings = std::move(settings);
  return outcome;
}

std::string_view describe(platform::FileProblem problem) {
  switch (problem) {
    case platform::FileProblem::missing:
      return "cannot read the settings file: no such file";
    case platform::FileProblem::unreadable:
      return "cannot read the settings file";
    case platform::FileProblem::notRegularFile:
      return "not a regular file";
    case platform::FileProblem::tooLarge:
      return "larger than 64 KiB, too large for a settings file";
    case platform::FileProblem::changedWhileRead:
      return "the settings file changed while it was read; try again";
  }
  return "cannot read the settings file";
}

}  // namespace

std::optional<Settings> parseSettings(std::string_view text, const std::filesystem::path& baseDir,
                                      std::string& error) {
  return parse(text, baseDir, error).settings;
}

std::optional<OAuthPreset> parseOAuthPreset(std::string_view text, const std::filesystem::path& baseDir,
                                            std::string& error) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  // Only the preset's lines are taken; every other line, whatever it holds,
  // is the full parser's to judge once an account is there.
  std::vector<SettingLine> lines;
  bool namesAccount = false;
  int number = 0;
  for (const std::string_view raw : textLines(text)) {
    ++number;
    const std::string_view line = trimmed(raw);
    const auto equals = line.find('=');
    if (line.empty() || line.front() == '#' || equals == std::string_view::npos) continue;
    const std::string key(trimmed(line.substr(0, equals)));
    if (key == "host" || key == "mailbox") namesAccount = true;
    if (!key.starts_with("oauth_") && key != "ca_file") continue;
    if (!findKey(key)) {
      error = lineError(number, "unknown key");
      return std::nullopt;
    }
    const std::string_view value = trimmed(line.substr(equals + 1));
    for (const SettingLine& earlier : lines)
      if (earlier.key == key) {
        error = lineError(number, "duplicate key \"" + key + "\" (first given on line " +
                                      std::to_string(earlier.number) + ")");
        return std::nullopt;
      }
    if (mail::hasControlCharacter(value)) {
      error = lineError(number, "control character in the value of \"" + key + "\"");
      return std::nullopt;
    }
    lines.push_back({number, key, std::string(value)});
  }
  Settings settings;
  std::map<std::string_view, const SettingLine*, std::less<>> lineOf;
  for (const SettingLine& line : lines) {
    lineOf.emplace(line.key, &line);
    if (auto fault = findKey(line.key)->apply(line.value, baseDir, settings)) {
      error = lineError(line.number, *fault);
      return std::nullopt;
    }
  }
  if (auto fault = oauthFault(settings, lineOf)) {
    error = *fault;
    return std::nullopt;
  }
  return OAuthPreset{std::move(settings.oauth), std::move(settings.tls.caFile), namesAccount};
}

std::optional<OAuthPreset> loadOAuthPreset(const std::filesystem::path& file, std::string& error) {
  const auto read = platform::readCheckedFile(file, kLargestSettingsFile);
  if (read.problem) {
    if (*read.problem != platform::FileProblem::missing)
      error = platform::utf8Of(file) + ": " + std::string(describe(*read.problem));
    return std::nullopt;
  }
  std::string parseError;
  auto preset = parseOAuthPreset(read.bytes.view(), file.parent_path(), parseError);
  if (!preset) error = platform::utf8Of(file) + ": " + parseError;
  return preset;
}

bool awaitsAccount(const std::filesystem::path& file) {
  std::string ignored;
  const auto preset = loadOAuthPreset(file, ignored);
  return preset && !preset->namesAccount;
}

std::optional<std::filesystem::path> findSettingsFile(const std::optional<std::filesystem::path>& explicitFile,
                                                      const std::filesystem::path& executableDir) {
  if (explicitFile) return explicitFile;
  std::vector<std::filesystem::path> candidates{executableDir / "vusk.conf"};
  if (auto userFile = userSettingsFile()) candidates.push_back(std::move(*userFile));
  for (const auto& candidate : candidates) {
    std::error_code ignored;
    if (std::filesystem::exists(candidate, ignored)) return candidate;
  }
  return std::nullopt;
}

std::optional<Settings> loadSettingsFile(const std::filesystem::path& file, std::string& error) {
  const std::string name = platform::utf8Of(file);
  const auto read = platform::readCheckedFile(file, kLargestSettingsFile);
  if (read.problem) {
    error = name + ": " + std::string(describe(*read.problem));
    return std::nullopt;
  }
  // The permissions of the file as it is now: stricter ones set since the
  // read change nothing that was read, looser ones are reported.
  const FileExposure exposure = exposureOf(file, name);
  if (exposure.unreadable) {
    error = name + ": " + *exposure.unreadable;
    return std::nullopt;
  }

  std::string parseError;
  auto outcome = parse(read.bytes.view(), file.parent_path(), parseError);
  if (outcome.holdsPassword && exposure.exposed) {
    error = name + ": " + *exposure.exposed;
    return std::nullopt;
  }
  if (!outcome.settings) {
    error = name + ": " + parseError;
    return std::nullopt;
  }
  return std::move(outcome.settings);
}

}  // namespace vusk::settings
