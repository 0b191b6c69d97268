#include "setup/settings_writer.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <random>
#include <system_error>
#include <vector>

#include "platform/checked_file.h"
#include "settings/settings.h"
#include "settings/user_settings_file.h"
#include "setup/private_file.h"

namespace vusk::setup {
namespace {

// As settings::loadSettingsFile takes them at most.
constexpr std::uint64_t kLargestSettingsFile = 64 * 1024;

constexpr std::string_view kBlanks = " \t\r\n\v\f";

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The key of a `key = value` line as the settings' parser reads it;
// nothing for a comment, a blank line or a line without "=".
std::optional<std::string_view> keyOf(std::string_view line) {
  line = trimmed(line);
  if (line.empty() || line.front() == '#') return std::nullopt;
  const auto equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return trimmed(line.substr(0, equals));
}

bool isAccountKey(std::string_view key) {
  return std::find(std::begin(kAccountKeys), std::end(kAccountKeys), key) != std::end(kAccountKeys);
}

std::vector<std::string> accountLines(const AccountSettings& account) {
  const AccountServers& servers = account.servers;
  std::vector<std::string> lines = {
      "host = " + servers.smtpHost,
      "port = " + std::to_string(servers.smtpPort),
      "tls = " + std::string(tlsWord(servers.smtpTls)),
      "mailbox = " + account.mailbox,
  };
  if (account.password) lines.push_back("password = " + *account.password);
  if (servers.auth != mail::AuthMechanism::automatic) {
    // The settings' word is the SASL name in lower case.
    std::string word(mail::saslNameOf(servers.auth));
    std::transform(word.begin(), word.end(), word.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    lines.push_back("auth = " + word);
  }
  lines.push_back("imap_host = " + servers.imapHost);
  lines.push_back("imap_port = " + std::to_string(servers.imapPort));
  lines.push_back("imap_tls = " + std::string(tlsWord(servers.imapTls)));
  return lines;
}

// A name beside `file` that nothing else uses: the file's own and a random
// part.
std::filesystem::path temporaryBeside(const std::filesystem::path& file) {
  static std::mt19937_64 generator{std::random_device{}()};
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix;
  for (int i = 0; i < 12; ++i) suffix += kDigits[generator() % 36];
  return file.parent_path() / (file.filename().native() + std::filesystem::path(".new-" + suffix).native());
}

}  // namespace

std::string settingsTextWith(std::string_view existing, const AccountSettings& account) {
  // A byte order mark (editors on Windows write one) stays where it is,
  // before the first line, which is read without it.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  const bool marked = existing.starts_with(kByteOrderMark);
  if (marked) existing.remove_prefix(kByteOrderMark.size());
  const std::string_view lineEnd = existing.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  std::vector<std::string_view> lines;
  for (std::string_view rest = existing; !rest.empty();) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
  // Where the account block goes: the first account key's line, else after
  // the comments and blank lines that open the file.
  std::optional<std::size_t> blockAt;
  std::vector<std::string_view> kept;
  for (const std::string_view line : lines) {
    const auto key = keyOf(line);
    if (key && isAccountKey(*key) && !(account.keepOAuthKeys && key->starts_with("oauth_"))) {
      if (!blockAt) blockAt = kept.size();
      continue;
    }
    kept.push_back(line);
  }
  if (!blockAt) {
    std::size_t at = 0;
    while (at < kept.size() && !keyOf(kept[at]) && (trimmed(kept[at]).empty() || trimmed(kept[at]).front() == '#'))
      ++at;
    blockAt = at;
  }
  std::string text(marked ? kByteOrderMark : std::string_view{});
  const auto add = [&](std::string_view line) {
    text += line;
    text += lineEnd;
  };
  for (std::size_t i = 0; i < *blockAt; ++i) add(kept[i]);
  for (const std::string& line : accountLines(account)) add(line);
  for (std::size_t i = *blockAt; i < kept.size(); ++i) add(kept[i]);
  return text;
}

WriteOutcome writeSettingsFile(const std::filesystem::path& file, const AccountSettings& account) {
  std::error_code error;
  const auto folder = file.parent_path();
  if (!folder.empty()) {
    std::filesystem::create_directories(folder, error);
    if (error) return {WriteOutcome::Kind::folderNotMade, error.message()};
  }
  std::string existing;
  const auto read = platform::readCheckedFile(file, kLargestSettingsFile);
  if (read.ok()) {
    existing.assign(read.bytes.view());
  } else if (read.problem != platform::FileProblem::missing) {
    return {WriteOutcome::Kind::existingUnreadable, {}};
  }
  std::string text = settingsTextWith(existing, account);
  std::string detail;
  std::filesystem::path temporary;
  bool created = false;
  // A name taken by chance (or on purpose) is passed over for another.
  for (int attempt = 0; attempt < 4 && !created; ++attempt) {
    temporary = temporaryBeside(file);
    created = writeNewPrivateFile(temporary, text, detail);
  }
  std::fill(text.begin(), text.end(), '\0');
  std::fill(existing.begin(), existing.end(), '\0');
  if (!created) return {WriteOutcome::Kind::notCreated, detail};
  if (!replaceFile(temporary, file, detail)) {
    std::filesystem::remove(temporary, error);
    return {WriteOutcome::Kind::notReplaced, detail};
  }
  return {};
}

std::optional<std::filesystem::path> setupTargetFile(const std::optional<std::filesystem::path>& explicitFile,
                                                     const std::filesystem::path& executableDir) {
  if (explicitFile) return explicitFile;
  if (auto found = settings::findSettingsFile(std::nullopt, executableDir)) return found;
  return settings::userSettingsFile();
}

}  // namespace vusk::setup
