// A session the server ends while it is idle is opened again, once, before
// the next message; a message that has begun is never sent a second time.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "mail/reason_texts.h"
#include "peer_scripts.h"

namespace vusk::mail::protocol {
namespace {

// Long enough for the client to have finished its log-in, so what the
// server sends next comes while the session is idle.
constexpr std::chrono::milliseconds kIdle{300};

// The peer is destroyed before the connection (see opening_test.cpp).
class Reconnect : public testing::Test {
 protected:
  SmtpConnection smtp;
  ScriptedPeer peer;
};

struct IdleEndCase {
  const char* name;
  PeerScript end;  // what the server does once the client is logged in and idle
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const IdleEndCase& c, std::ostream* os) { *os << c.name; }

class IdleSessionEnded : public Reconnect, public testing::WithParamInterface<IdleEndCase> {};

TEST_P(IdleSessionEnded, NextSendLogsInAgainOnANewConnection) {
  peer.addConnection(loginOpening().silence(kIdle).append(GetParam().end));
  peer.addConnection(loginOpening().append(acceptedMessage()).append(quitExchange()));
  ASSERT_TRUE(connectTo(smtp, peer, kLoginName, kPassword));
  ASSERT_TRUE(peer.waitUntilScriptsEnded(1));

  EXPECT_EQ(sendTo(smtp, "a@example.net"), "");
  EXPECT_TRUE(smtp.disconnectSmtpServer());

  ASSERT_TRUE(peer.waitUntilScriptsEnded(2));
  EXPECT_TRUE(peer.problems().empty()) << testing::PrintToString(peer.problems());
  EXPECT_EQ(peer.connectionCount(), 2u);
  EXPECT_EQ(test::linesStartingWith(peer.lines(0), "MAIL FROM:"), 0u);
  const auto second = peer.lines(1);
  EXPECT_EQ(test::linesStartingWith(second, "AUTH LOGIN"), 1u);
  EXPECT_EQ(test::linesStartingWith(second, "MAIL FROM:"), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Protocol, IdleSessionEnded,
    testing::Values(IdleEndCase{"With421AndClose", PeerScript().send("421 4.4.2 peer.test idle too long\r\n").close()},
                    IdleEndCase{"With421Only", PeerScript().send("421 4.4.2 peer.test idle too long\r\n")},
                    IdleEndCase{"ByClose", PeerScript().close()}, IdleEndCase{"ByReset", PeerScript().reset()}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailedReopenCase {
  const char* name;
  PeerScript reopening;  // the server's side of the new connection
  std::string reason;
};

void PrintTo(const FailedReopenCase& c, std::ostream* os) { *os << c.name; }

class FailedReopen : public Reconnect, public testing::WithParamInterface<FailedReopenCase> {};

TEST_P(FailedReopen, GivesItsReasonAndTheNextSendTriesAgain) {
  peer.addConnection(loginOpening().silence(kIdle).send("421 4.4.2 idle\r\n").close());
  peer.addConnection(GetParam().reopening);
  peer.addConnection(loginOpening().append(acceptedMessage()).append(quitExchange()));
  ASSERT_TRUE(connectTo(smtp, peer, kLoginName, kPassword));
  ASSERT_TRUE(peer.waitUntilScriptsEnded(1));

  EXPECT_EQ(sendTo(smtp, "a@example.net"), GetParam().reason);
  EXPECT_TRUE(smtp.connected());
  EXPECT_EQ(sendTo(smtp, "a@example.net"), "");
  EXPECT_TRUE(smtp.disconnectSmtpServer());

  ASSERT_TRUE(peer.waitUntilScriptsEnded(3));
  EXPECT_TRUE(peer.problems().empty()) << testing::PrintToString(peer.problems());
  EXPECT_EQ(test::linesStartingWith(peer.lines(1), "MAIL FROM:"), 0u);
  EXPECT_EQ(test::linesStartingWith(peer.lines(2), "MAIL FROM:"), 1u);
}

std::string loginFailedReason() {
  std::string text(reasons::kLoginServerFailed);
  text.replace(text.find("%s"), 2, kHost);
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Protocol, FailedReopen,
    testing::Values(
        FailedReopenCase{"GreetingRefused",
                         PeerScript().send("554 5.3.2 peer.test busy\r\n").append(quitExchange()),
                         "5.3.2 peer.test busy"},
        FailedReopenCase{"PasswordRefused",
                         greeting()
                             .expect("EHLO ", "250 AUTH LOGIN\r\n")
                             .expect("AUTH LOGIN", "334 VXNlcm5hbWU6\r\n")
                             .expect(kLoginNameBase64, "334 UGFzc3dvcmQ6\r\n")
                             .expect(kPasswordBase64, "535 5.7.8 refused\r\n")
                             .append(quitExchange()),
                         loginFailedReason() + " 535 5.7.8 refused"}),
    [](const auto& info) { return std::string(info.param.name); });

struct BegunMessageCase {
  const char* name;
  PeerScript transaction;  // the server's side from MAIL FROM on, ending the connection
  std::string reason;
};

void PrintTo(const BegunMessageCase& c, std::ostream* os) { *os << c.name; }

class BegunMessageFails : public Reconnect, public testing::WithParamInterface<BegunMessageCase> {};

TEST_P(BegunMessageFails, IsNotSentAgain) {
  peer.addConnection(loginOpening().append(GetParam().transaction));
  ASSERT_TRUE(connectTo(smtp, peer, kLoginName, kPassword));

  EXPECT_EQ(sendTo(smtp, "a@example.net"), GetParam().reason);

  // A second attempt would have needed a second connection, which no
  // script serves: the peer reports any as a problem.
  EXPECT_EQ(peer.connectionCount(), 1u);
  EXPECT_TRUE(peer.problems().empty()) << testing::PrintToString(peer.problems());
  EXPECT_EQ(test::linesStartingWith(peer.lines(0), "MAIL FROM:"), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Protocol, BegunMessageFails,
    testing::Values(
        BegunMessageCase{"ClosedAfterMailFrom", PeerScript().expect("MAIL FROM:").close(),
                         std::string(reasons::kReceiveTimeout)},
        BegunMessageCase{"ClosedWith421AfterMailFrom",
                         PeerScript().expect("MAIL FROM:", "421 4.3.2 shutting down\r\n").close(),
                         "4.3.2 shutting down"},
        BegunMessageCase{"ClosedAfterTheWholeData",
                         PeerScript()
                             .expect("MAIL FROM:", "250 ok\r\n")
                             .expect("RCPT TO:", "250 ok\r\n")
                             .expect("DATA", "354 go ahead\r\n")
                             .receiveUntil("\r\n.\r\n")
                             .close(),
                         std::string(reasons::kFinalReplyUnknown)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vusk::mail::protocol
