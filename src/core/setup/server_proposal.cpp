#include "setup/server_proposal.h"

#include "defaults.h"
#include "mail/net/host_names.h"

namespace vusk::setup {

ServerProposal proposeServers(std::string_view address, const ProposalSources& sources) {
  ServerProposal proposal;
  proposal.servers.smtpPort = defaults::kSmtpsPort;
  proposal.servers.smtpTls = mail::TlsMode::implicit;
  proposal.servers.imapPort = defaults::kImapsPort;
  proposal.servers.imapTls = mail::TlsMode::implicit;
  if (sources.deployerTable) {
    if (const ProviderRow* row = sources.deployerTable->find(address)) {
      proposal.source = ServerProposal::Source::deployerTable;
      proposal.servers = row->servers;
      return proposal;
    }
  }
  if (sources.builtInTable) {
    if (const ProviderRow* row = sources.builtInTable->find(address)) {
      proposal.source = ServerProposal::Source::builtInTable;
      proposal.servers = row->servers;
      return proposal;
    }
  }
  const auto domain = domainOf(address);
  // Only a domain name is worth asking the DNS about: not an address
  // literal, not a name the resolver would take as something else.
  if (sources.askDns && domain && mail::isMailDomain(*domain) && domain->front() != '[') {
    if (auto servers = serversFromSrv(*domain, sources.resolver)) {
      proposal.source = ServerProposal::Source::srv;
      proposal.servers = std::move(*servers);
    }
  }
  return proposal;
}

}  // namespace vusk::setup
