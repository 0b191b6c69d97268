#include "settings/settings.h"

#include <charconv>
#include <limits>
#include <map>
#include <system_error>
#include <vector>

#include "mail/net/host_names.h"
#include "mail/mime/mailbox.h"
#include "mail/smtp/smtp_connection.h"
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

bool isKnownKey(std::string_view key) {
  static const std::vector<std::string> known = [] {
    std::vector<std::string> keys{"host", "port", "tls", "ca_file", "mailbox", "password", "reply_timeout_ms",
                                  "final_reply_timeout_ms"};
    for (int row = 1; row <= vendors::kVendorCount; ++row) keys.push_back("vendor." + std::to_string(row));
    return keys;
  }();
  for (const auto& candidate : known)
    if (candidate == key) return true;
  return false;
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
    if (!isKnownKey(key)) {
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

// A fault of an address setting, or nothing.
std::optional<std::string> addressFault(const std::string& key, std::string_view address) {
  if (!isPlainAddress(address)) return "bad address for " + key + " " + std::string(kPlainAddressRule);
  if (!hasMailDomain(address)) return "bad domain in the address for " + key + " " + std::string(kDomainRule);
  return std::nullopt;
}

bool applyLine(const SettingLine& line, const std::filesystem::path& baseDir, Settings& settings,
               bool& portGiven, std::string& error) {
  const std::string& key = line.key;
  const std::string& value = line.value;
  if (key == "host") {
    // Empty is reported with the other missing values.
    if (!value.empty()) {
      auto host = mail::connectableHost(value);
      if (!host) {
        error = lineError(line.number,
                          "bad host (expected a host name of letters, digits, hyphens and dots, at most 253 "
                          "characters, or an IPv4 or IPv6 address)");
        return false;
      }
      settings.host = std::move(*host);
    }
  } else if (key == "port") {
    const auto port = parseInteger(value);
    if (!port || *port < 1 || *port > 65535) {
      error = lineError(line.number, "bad port (expected 1 to 65535)");
      return false;
    }
    settings.port = static_cast<int>(*port);
    portGiven = true;
  } else if (key == "tls") {
    const auto mode = parseTlsMode(value);
    if (!mode) {
      error = lineError(line.number, "unknown TLS mode (expected none, starttls or implicit)");
      return false;
    }
    settings.tls.mode = *mode;
  } else if (key == "ca_file") {
    if (!value.empty()) {
      const std::filesystem::path caFile = platform::pathFromUtf8(value);
      settings.tls.caFile = platform::utf8Of(caFile.is_absolute() ? caFile : baseDir / caFile);
    }
  } else if (key == "mailbox") {
    // The sender of every mail and the MAIL FROM address: checked as the
    // vendors' are, so nothing can ride along into the command.
    if (!value.empty()) {
      if (const auto fault = addressFault(key, value)) {
        error = lineError(line.number, *fault);
        return false;
      }
    }
    settings.mailbox = value;
  } else if (key == "password") {
    settings.password = value;
  } else if (key == "reply_timeout_ms" || key == "final_reply_timeout_ms") {
    const auto timeout = parseInteger(value);
    if (!timeout || *timeout < 1 || *timeout > std::numeric_limits<int>::max()) {
      error = lineError(line.number, "bad " + key + " (expected milliseconds above 0)");
      return false;
    }
    (key == "reply_timeout_ms" ? settings.replyTimeoutMs : settings.finalReplyTimeoutMs) = static_cast<int>(*timeout);
  } else {  // vendor.N, the only keys left
    const int row = std::stoi(key.substr(key.find('.') + 1));
    if (const auto fault = addressFault(key, value)) {
      error = lineError(line.number, *fault);
      return false;
    }
    settings.vendorMailboxes[row - 1] = value;
  }
  return true;
}

struct ParseOutcome {
  std::optional<Settings> settings;
  bool holdsPassword = false;  // a password line with a value, even in a faulty file
};

// Looked for line by line on its own, so that a file with a fault elsewhere
// is still known to hold a password.
bool holdsPassword(std::string_view text) {
  for (const std::string_view raw : textLines(text)) {
    const std::string_view line = trimmed(raw);
    const auto equals = line.find('=');
    if (equals != std::string_view::npos && trimmed(line.substr(0, equals)) == "password" &&
        !trimmed(line.substr(equals + 1)).empty())
      return true;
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
  bool portGiven = false;
  std::map<std::string, int, std::less<>> lineOf;
  for (const auto& line : *lines) lineOf.emplace(line.key, line.number);
  for (const auto& line : *lines)
    if (!applyLine(line, baseDir, settings, portGiven, error)) return outcome;

  std::vector<std::string> required{"host", "mailbox", "password"};
  for (int row = 1; row <= vendors::kVendorCount; ++row) required.push_back("vendor." + std::to_string(row));
  for (const auto& key : required) {
    const auto at = lineOf.find(key);
    if (at == lineOf.end()) {
      error = key == "password" ? "missing password (key \"password\")" : "missing required key \"" + key + "\"";
      return outcome;
    }
    if (key == "host" && settings.host.empty()) {
      error = lineError(at->second, "empty host");
      return outcome;
    }
    if (key == "mailbox" && settings.mailbox.empty()) {
      error = lineError(at->second, "empty mailbox");
      return outcome;
    }
    if (key == "password" && settings.password.empty()) {
      error = lineError(at->second, "missing password (the value is empty)");
      return outcome;
    }
  }

  if (!portGiven)
    settings.port = settings.tls.mode == mail::TlsMode::implicit ? defaults::kSmtpsPort
                                                                  : defaults::kSmtpPort;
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
