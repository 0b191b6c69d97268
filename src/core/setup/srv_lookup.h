#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "setup/provider_table.h"

namespace vusk::setup {

// The DNS resolver to ask. By default the system's own; tests name a
// server of theirs (an IPv4 address and a port). Windows' DnsQuery takes
// no port: there a server is asked at port 53 only.
struct SrvResolver {
  std::optional<std::string> serverAddress;  // IPv4, e.g. "127.0.0.1"
  int serverPort = 53;
  // The longest wait for the whole look-up of one name.
  std::chrono::milliseconds timeout{4000};
};

// One SRV record (RFC 2782) as the answer gave it; the target without its
// final dot ("." itself stays ".").
struct SrvRecord {
  int priority = 0;
  int weight = 0;
  int port = 0;
  std::string target;
};

// What the look-up of one name found.
struct SrvAnswer {
  enum class Kind {
    found,      // `records` holds the name's SRV records (at least one)
    noRecords,  // the name has no SRV records (NXDOMAIN, or no data)
    failed,     // no answer: the resolver failed or the wait ran out
  };
  Kind kind = Kind::failed;
  std::vector<SrvRecord> records;
};

// Asks for the SRV records of `name` (e.g. "_submissions._tcp.example.com").
// One file per system: srv_lookup_posix.cpp (res_nquery, ns_parse),
// srv_lookup_win32.cpp (DnsQuery_W).
SrvAnswer lookUpSrv(const std::string& name, const SrvResolver& resolver);

// The service an answer offers, by RFC 2782 and RFC 6186: the records of
// the lowest priority first (the highest weight first among them); a sole
// record whose target is "." says the service is not offered; a target
// that is no host name (mail/net/host_names) is passed over. Nothing when
// no usable record remains.
struct SrvService {
  std::string host;
  int port = 0;
};
std::optional<SrvService> serviceOf(const SrvAnswer& answer);

// An account's servers from the domain's SRV records (RFC 6186, RFC 8314):
// `_submissions._tcp` (implicit TLS) before `_submission._tcp` (STARTTLS)
// for the mail, `_imaps._tcp` (implicit TLS) for the mailbox. Nothing
// unless a submission service is found; without an IMAP service the
// mailbox is looked for at the SMTP host, port 993.
std::optional<AccountServers> serversFromSrv(const std::string& domain, const SrvResolver& resolver);

}  // namespace vusk::setup
