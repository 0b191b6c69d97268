// A server that sends a reply without end: the reply wait keeps no more than
// the cap, gives up there with the text received so far, and the next
// message opens a new session.

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

#include "mail/smtp/smtp_connection.h"
#include "mail/reason_texts.h"
#include "mail/smtp/smtp_reply.h"
#include "peer_certificates.h"
#include "protocol/peer_scripts.h"
#include "wording/describe.h"

namespace vusk::faults {
namespace {

using namespace std::chrono_literals;
using mail::protocol::acceptedMessage;
using mail::protocol::heloOpening;
using mail::protocol::quitExchange;
using test::PeerScript;
using Clock = std::chrono::steady_clock;

constexpr int kReplyTimeoutMs = 300;
constexpr std::size_t kCap = mail::SmtpReplyAssembler::kMaxReplyBytes;
// A mebibyte of text and no CR: never a finished line.
const std::string kEndlessReply(1024 * 1024, 'x');

struct EndlessReplyCase {
  const char* name;
  bool implicitTls;
  bool atGreeting;  // else in reply to MAIL FROM
};

void PrintTo(const EndlessReplyCase& c, std::ostream* os) { *os << c.name; }

class EndlessReply : public testing::TestWithParam<EndlessReplyCase> {
 protected:
  static test::PeerOptions peerOptions() {
    test::PeerOptions options;
    if (GetParam().implicitTls) options.certificate = peerCertificates().server;
    return options;
  }

  PeerScript opening() const {
    PeerScript script;
    if (GetParam().implicitTls) script.startTls();
    return script.append(heloOpening());
  }

  bool connect() {
    const mail::TlsSettings tls = GetParam().implicitTls
                                      ? mail::TlsSettings{mail::TlsMode::implicit, peerCertificates().authority.string()}
                                      : mail::TlsSettings{mail::TlsMode::none, {}};
    return smtp.connectSmtpServer(tls, "127.0.0.1", peer.port(), {}, {}, kReplyTimeoutMs).succeeded();
  }

  mail::SmtpConnection smtp;
  test::ScriptedPeer peer{peerOptions()};
};

TEST_P(EndlessReply, EndsAtTheCapAsAnUnreadableReply) {
  const std::string cut(kCap, 'x');
  // The server goes on writing after the client has given up; whether the
  // rest still finds the connection open is no concern here.
  PeerScript endless;
  if (GetParam().implicitTls) endless.startTls();
  if (GetParam().atGreeting) {
    peer.addConnection(endless.send(kEndlessReply));
  } else {
    peer.addConnection(opening().expect("MAIL FROM:").send(kEndlessReply));
  }
  peer.addConnection(opening().append(acceptedMessage()).append(quitExchange()));

  const auto start = Clock::now();
  if (GetParam().atGreeting) {
    EXPECT_FALSE(connect());
  } else {
    ASSERT_TRUE(connect());
    EXPECT_FALSE(mail::protocol::sendMailTo(smtp, "a@example.net").succeeded());
  }
  // The user reads a fixed text; the bytes, cut at the cap, stay with the
  // outcome.
  EXPECT_EQ(smtp.lastOutcome().kind, mail::SmtpOutcome::Kind::replyUnreadable);
  EXPECT_EQ(wording::describe(smtp.lastOutcome()), mail::reasons::kUnreadableReply);
  EXPECT_EQ(smtp.lastOutcome().text, cut);
  if (GetParam().atGreeting) {
    ASSERT_TRUE(connect());
  }
  // The cap ends the wait, not the time-out.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kReplyTimeoutMs));

  EXPECT_EQ(mail::protocol::sendTo(smtp, "a@example.net"), "");
  EXPECT_TRUE(smtp.disconnectSmtpServer());
  EXPECT_EQ(peer.connectionCount(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Faults, EndlessReply,
                         testing::Values(EndlessReplyCase{"GreetingPlain", false, true},
                                         EndlessReplyCase{"MailFromPlain", false, false},
                                         EndlessReplyCase{"MailFromImplicitTls", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vusk::faults
