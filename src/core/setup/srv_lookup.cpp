#include "setup/srv_lookup.h"

#include <algorithm>

#include "defaults.h"
#include "mail/net/host_names.h"

namespace vusk::setup {
namespace {

// A target must name a host: an address where a name belongs is no SRV
// target (RFC 2782), and one that is no host name at all is passed over.
bool isTargetHostName(const std::string& target) {
  if (target.empty() || target == ".") return false;
  const auto host = mail::connectableHost(target);
  if (!host || *host != target) return false;
  // A dotted quad passes connectableHost as an address.
  return std::any_of(target.begin(), target.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

}  // namespace

std::optional<SrvService> serviceOf(const SrvAnswer& answer) {
  if (answer.kind != SrvAnswer::Kind::found) return std::nullopt;
  // RFC 2782: a single record with the target "." says that the service is
  // decidedly not available at this domain.
  if (answer.records.size() == 1 && answer.records.front().target == ".") return std::nullopt;
  std::vector<SrvRecord> records = answer.records;
  // The lowest priority first; among equals the heaviest, as the one most
  // likely to be picked by a weighted choice. Stable: the answer's order last.
  std::stable_sort(records.begin(), records.end(), [](const SrvRecord& a, const SrvRecord& b) {
    return a.priority != b.priority ? a.priority < b.priority : a.weight > b.weight;
  });
  for (const SrvRecord& record : records) {
    if (record.port < 1 || record.port > 65535 || !isTargetHostName(record.target)) continue;
    return SrvService{record.target, record.port};
  }
  return std::nullopt;
}

std::optional<AccountServers> serversFromSrv(const std::string& domain, const SrvResolver& resolver) {
  AccountServers servers;
  // RFC 8314: implicit TLS is preferred over STARTTLS where both are offered.
  if (const auto submissions = serviceOf(lookUpSrv("_submissions._tcp." + domain, resolver))) {
    servers.smtpHost = submissions->host;
    servers.smtpPort = submissions->port;
    servers.smtpTls = mail::TlsMode::implicit;
  } else if (const auto submission = serviceOf(lookUpSrv("_submission._tcp." + domain, resolver))) {
    servers.smtpHost = submission->host;
    servers.smtpPort = submission->port;
    servers.smtpTls = mail::TlsMode::starttls;
  } else {
    return std::nullopt;
  }
  if (const auto imaps = serviceOf(lookUpSrv("_imaps._tcp." + domain, resolver))) {
    servers.imapHost = imaps->host;
    servers.imapPort = imaps->port;
  } else {
    servers.imapHost = servers.smtpHost;
    servers.imapPort = defaults::kImapsPort;
  }
  servers.imapTls = mail::TlsMode::implicit;
  return servers;
}

}  // namespace vusk::setup
