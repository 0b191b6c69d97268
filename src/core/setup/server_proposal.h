#pragma once

#include <optional>
#include <string_view>

#include "setup/provider_table.h"
#include "setup/srv_lookup.h"

namespace vusk::setup {

// The servers proposed for an address, and where they came from.
struct ServerProposal {
  enum class Source {
    deployerTable,  // a row of the deployer's --providers file
    builtInTable,   // a row of the program's own table
    srv,            // the domain's SRV records
    none,           // nothing known: the user types them
  };
  Source source = Source::none;
  AccountServers servers;  // source none: empty hosts, ports 465 and 993, implicit TLS
};

// Where the proposal looks: the deployer's rows first, then the built-in
// table, then the domain's SRV records.
struct ProposalSources {
  const ProviderTable* deployerTable = nullptr;  // may be null
  const ProviderTable* builtInTable = &ProviderTable::builtIn();
  bool askDns = true;
  SrvResolver resolver;
};

// May wait for the DNS (at most a few times the resolver's time-out): call
// it off the window's thread.
ServerProposal proposeServers(std::string_view address, const ProposalSources& sources = {});

}  // namespace vusk::setup
