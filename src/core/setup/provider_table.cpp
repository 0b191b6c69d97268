#include "setup/provider_table.h"

#include <charconv>

#include "mail/net/host_names.h"
#include "platform/checked_file.h"
#include "platform/native_path.h"
#include "setup/providers_table.h"
#include "text/ascii.h"

namespace vusk::setup {
namespace {

// A deployer's table is a short text file; anything larger is no table.
constexpr std::uint64_t kLargestTableFile = 256 * 1024;

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find(separator, start);
    pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

std::optional<int> portOf(std::string_view text) {
  int port = 0;
  const auto [rest, status] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (text.empty() || status != std::errc() || rest != text.data() + text.size() || port < 1 || port > 65535)
    return std::nullopt;
  return port;
}

std::optional<ProviderNote> noteOf(std::string_view word) {
  if (word == "none") return ProviderNote::none;
  if (word == "authorisation-code") return ProviderNote::authorisationCode;
  if (word == "app-password") return ProviderNote::appPassword;
  if (word == "oauth-only") return ProviderNote::oauthOnly;
  return std::nullopt;
}

// A domain of a row: a mail domain, or "*." and one.
bool isRowDomain(std::string_view domain) {
  if (domain.starts_with("*.")) domain.remove_prefix(2);
  return !domain.empty() && domain.front() != '[' && mail::isMailDomain(domain);
}

bool isHostName(std::string_view host) { return !host.empty() && mail::connectableHost(host).has_value(); }

// The column a fault is in, by its number, for the error's words.
constexpr std::string_view kColumnNames[] = {"domains",  "smtp_host", "smtp_port", "smtp_tls", "imap_host",
                                             "imap_port", "imap_tls",  "auth",      "note"};

}  // namespace

std::string_view tlsWord(mail::TlsMode mode) {
  switch (mode) {
    case mail::TlsMode::none: return "none";
    case mail::TlsMode::starttls: return "starttls";
    case mail::TlsMode::implicit: return "implicit";
  }
  return "implicit";
}

std::optional<mail::TlsMode> tlsModeOf(std::string_view word) {
  for (const auto mode : {mail::TlsMode::none, mail::TlsMode::starttls, mail::TlsMode::implicit})
    if (text::equalsIgnoringAsciiCase(word, tlsWord(mode))) return mode;
  return std::nullopt;
}

std::optional<std::string> domainOf(std::string_view address) {
  const auto at = address.rfind('@');
  if (at == std::string_view::npos || at + 1 == address.size()) return std::nullopt;
  return text::lowerAscii(address.substr(at + 1));
}

const ProviderTable& ProviderTable::builtIn() {
  static const ProviderTable table = [] {
    std::string error;
    auto parsed = parse(table::kProvidersTsv, error);
    // The build's own table is checked by the tests; a fault there leaves
    // the table empty rather than the program unable to start.
    return parsed ? std::move(*parsed) : ProviderTable();
  }();
  return table;
}

std::optional<ProviderTable> ProviderTable::parse(std::string_view text, std::string& error) {
  ProviderTable table;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  int lineNumber = 0;
  for (std::string_view line : split(text, '\n')) {
    ++lineNumber;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const auto fail = [&](std::size_t column) {
      error = "line " + std::to_string(lineNumber) + ": ";
      error += column < std::size(kColumnNames) ? "column " + std::string(kColumnNames[column]) + " is not usable"
                                                : "a row has 9 columns separated by tabs";
      return std::nullopt;
    };
    const auto columns = split(line, '\t');
    if (columns.size() != std::size(kColumnNames)) return fail(std::size(kColumnNames));
    ProviderRow row;
    for (const auto domain : split(columns[0], ',')) {
      if (!isRowDomain(domain)) return fail(0);
      row.domains.push_back(text::lowerAscii(domain));
    }
    AccountServers& servers = row.servers;
    if (!isHostName(columns[1])) return fail(1);
    servers.smtpHost = std::string(columns[1]);
    const auto smtpPort = portOf(columns[2]);
    if (!smtpPort) return fail(2);
    servers.smtpPort = *smtpPort;
    const auto smtpTls = tlsModeOf(columns[3]);
    if (!smtpTls) return fail(3);
    servers.smtpTls = *smtpTls;
    if (!isHostName(columns[4])) return fail(4);
    servers.imapHost = std::string(columns[4]);
    const auto imapPort = portOf(columns[5]);
    if (!imapPort) return fail(5);
    servers.imapPort = *imapPort;
    const auto imapTls = tlsModeOf(columns[6]);
    if (!imapTls || *imapTls == mail::TlsMode::none) return fail(6);
    servers.imapTls = *imapTls;
    const auto auth = mail::parseAuthMechanism(columns[7]);
    if (!auth) return fail(7);
    servers.auth = *auth;
    const auto note = noteOf(columns[8]);
    if (!note) return fail(8);
    servers.note = *note;
    table.rows_.push_back(std::move(row));
  }
  return table;
}

std::optional<ProviderTable> ProviderTable::load(const std::filesystem::path& file, std::string& error) {
  const auto read = platform::readCheckedFile(file, kLargestTableFile);
  const std::string name = platform::utf8Of(file);
  if (!read.ok()) {
    error = name + ": cannot be read as a provider table";
    return std::nullopt;
  }
  std::string parseError;
  auto table = parse(read.bytes.view(), parseError);
  if (!table) error = name + ": " + parseError;
  return table;
}

const ProviderRow* ProviderTable::find(std::string_view address) const {
  const auto domain = domainOf(address);
  if (!domain) return nullptr;
  for (const ProviderRow& row : rows_) {
    for (const std::string& served : row.domains) {
      if (served.starts_with("*.")) {
        const std::string_view parent = std::string_view(served).substr(1);  // ".example.com"
        if (domain->size() > parent.size() && domain->ends_with(parent)) return &row;
      } else if (*domain == served) {
        return &row;
      }
    }
  }
  return nullptr;
}

}  // namespace vusk::setup
