// Replies written a few bytes at a time, as servers that write byte by
// byte do: nothing of a reply may be taken for what follows it. After
// STARTTLS that would feed the reply's LF to the TLS handshake.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

#include "mail/smtp/smtp_connection.h"
#include "peer_certificates.h"
#include "protocol/peer_scripts.h"
#include "wording/describe.h"

namespace vusk::faults {
namespace {

using namespace std::chrono_literals;
using mail::protocol::quitExchange;
using test::PeerScript;

// Between a reply's CR and its LF.
constexpr auto kLateLf = 30ms;

struct SplitCase {
  const char* name;
  std::string goAhead;  // the reply to STARTTLS, in the pieces it is written in
  std::string rest;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitStarttlsReply : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitStarttlsReply, StillLeadsIntoTheHandshake) {
  test::PeerOptions options;
  options.certificate = peerCertificates().server;
  test::ScriptedPeer peer(options);
  peer.addConnection(PeerScript()
                         .send("220 peer.test ready\r\n")
                         .expect("EHLO ", "250-peer.test\r\n250 STARTTLS\r\n")
                         .expect("STARTTLS")
                         .send(GetParam().goAhead)
                         .silence(kLateLf)
                         .send(GetParam().rest)
                         .startTls()
                         .expect("EHLO ", "250 peer.test\r\n")
                         .append(quitExchange()));

  mail::SmtpConnection smtp;
  const auto outcome = smtp.connectSmtpServer({mail::TlsMode::starttls, peerCertificates().authority.string()},
                                              "127.0.0.1", peer.port(), {}, {}, 2000);
  EXPECT_TRUE(outcome.succeeded()) << wording::describe(outcome) << " " << smtp.lastDetail();
  EXPECT_TRUE(smtp.disconnectSmtpServer());
  ASSERT_TRUE(peer.waitUntilScriptsEnded(1));
  EXPECT_TRUE(peer.problems().empty()) << testing::PrintToString(peer.problems());
}

INSTANTIATE_TEST_SUITE_P(Faults, SplitStarttlsReply,
                         testing::Values(SplitCase{"LfAfterItsCr", "220 go ahead\r", "\n"},
                                         SplitCase{"CodeAlone", "220", "\r\n"},
                                         SplitCase{"InTheText", "220 go", " ahead\r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vusk::faults
