#include <winsock2.h>
#include <windows.h>
#include <windns.h>
#include <ws2tcpip.h>

#include "setup/srv_lookup.h"
#include "text/utf16_win32.h"

namespace vusk::setup {
namespace {

struct RecordListFree {
  void operator()(DNS_RECORDW* records) const { DnsRecordListFree(reinterpret_cast<PDNS_RECORD>(records), DnsFreeRecordList); }
};

}  // namespace

// DnsQuery_W has no time-out of its own: the wait is the DNS client's
// (a few seconds per server), and a named server is asked at port 53.
SrvAnswer lookUpSrv(const std::string& name, const SrvResolver& resolver) {
  SrvAnswer answer;
  IP4_ARRAY servers{};
  DWORD options = DNS_QUERY_STANDARD;
  if (resolver.serverAddress) {
    in_addr address{};
    if (InetPtonA(AF_INET, resolver.serverAddress->c_str(), &address) != 1) return answer;
    servers.AddrCount = 1;
    servers.AddrArray[0] = address.S_un.S_addr;
    options |= DNS_QUERY_BYPASS_CACHE;
  }
  DNS_RECORDW* results = nullptr;
  const std::wstring wideName = text::utf16FromUtf8(name);
  const DNS_STATUS status = DnsQuery_W(wideName.c_str(), DNS_TYPE_SRV, options,
                                       resolver.serverAddress ? &servers : nullptr,
                                       reinterpret_cast<PDNS_RECORD*>(&results), nullptr);
  const std::unique_ptr<DNS_RECORDW, RecordListFree> owned(results);
  if (status == DNS_ERROR_RCODE_NAME_ERROR || status == DNS_INFO_NO_RECORDS) {
    answer.kind = SrvAnswer::Kind::noRecords;
    return answer;
  }
  if (status != 0) return answer;
  for (const DNS_RECORDW* record = results; record; record = record->pNext) {
    // The answer section alone; a CNAME on the way is no record of the service.
    if (record->wType != DNS_TYPE_SRV || record->Flags.S.Section != DnsSectionAnswer) continue;
    SrvRecord srv;
    srv.priority = record->Data.SRV.wPriority;
    srv.weight = record->Data.SRV.wWeight;
    srv.port = record->Data.SRV.wPort;
    const wchar_t* target = record->Data.SRV.pNameTarget;
    srv.target = target == nullptr || *target == L'\0' ? "." : text::utf8FromUtf16(target);
    if (srv.target.size() > 1 && srv.target.back() == '.') srv.target.pop_back();
    answer.records.push_back(std::move(srv));
  }
  answer.kind = answer.records.empty() ? SrvAnswer::Kind::noRecords : SrvAnswer::Kind::found;
  return answer;
}

}  // namespace vusk::setup
