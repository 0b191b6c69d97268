#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>

#include <algorithm>
#include <array>
#include <memory>

#include "setup/srv_lookup.h"

namespace vusk::setup {
namespace {

// A resolver state of our own (res_ninit), so that a test's server and the
// time-outs touch no other thread's look-ups.
struct ResolverState {
  struct __res_state state {};
  bool ready = false;
  ResolverState() { ready = res_ninit(&state) == 0; }
  ~ResolverState() {
    if (ready) res_nclose(&state);
  }
  ResolverState(const ResolverState&) = delete;
  ResolverState& operator=(const ResolverState&) = delete;
};

}  // namespace

SrvAnswer lookUpSrv(const std::string& name, const SrvResolver& resolver) {
  SrvAnswer answer;
  // Heap-held: the state is large.
  const auto resolverState = std::make_unique<ResolverState>();
  if (!resolverState->ready) return answer;
  res_state state = &resolverState->state;
  if (resolver.serverAddress) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(resolver.serverPort));
    if (inet_pton(AF_INET, resolver.serverAddress->c_str(), &address.sin_addr) != 1) return answer;
    state->nsaddr_list[0] = address;
    state->nscount = 1;
  }
  // The wait is bounded: each try waits `retrans` seconds, and a server is
  // tried twice at most; the time-out is split between the tries.
  const auto seconds = std::max<long long>(1, resolver.timeout.count() / 2000);
  state->retrans = static_cast<int>(std::min<long long>(seconds, 30));
  state->retry = 2;
  // The name as given: no search list, no default domain.
  state->options &= ~static_cast<unsigned long>(RES_DEFNAMES | RES_DNSRCH);

  std::array<unsigned char, 16 * 1024> message{};
  const int length = res_nquery(state, name.c_str(), ns_c_in, ns_t_srv, message.data(), static_cast<int>(message.size()));
  if (length < 0) {
    // NXDOMAIN and an answer without records say the same for us: nothing.
    if (state->res_h_errno == HOST_NOT_FOUND || state->res_h_errno == NO_DATA) answer.kind = SrvAnswer::Kind::noRecords;
    return answer;
  }
  ns_msg parsed{};
  if (ns_initparse(message.data(), std::min(length, static_cast<int>(message.size())), &parsed) != 0) return answer;
  const int count = ns_msg_count(parsed, ns_s_an);
  for (int i = 0; i < count; ++i) {
    ns_rr record{};
    if (ns_parserr(&parsed, ns_s_an, i, &record) != 0) return answer;
    // A CNAME on the way is no record of the service.
    if (ns_rr_type(record) != ns_t_srv || ns_rr_class(record) != ns_c_in) continue;
    const unsigned char* data = ns_rr_rdata(record);
    if (ns_rr_rdlen(record) < 7) continue;
    SrvRecord srv;
    srv.priority = ns_get16(data);
    srv.weight = ns_get16(data + 2);
    srv.port = ns_get16(data + 4);
    char target[NS_MAXDNAME];
    if (dn_expand(ns_msg_base(parsed), ns_msg_end(parsed), data + 6, target, sizeof target) < 0) continue;
    // The root comes back as an empty name; RFC 2782 writes it ".".
    srv.target = target[0] == '\0' ? "." : target;
    answer.records.push_back(std::move(srv));
  }
  answer.kind = answer.records.empty() ? SrvAnswer::Kind::noRecords : SrvAnswer::Kind::found;
  return answer;
}

}  // namespace vusk::setup
