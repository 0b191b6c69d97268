// Calls from several threads on the one connection.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "peer_scripts.h"
#include "platform/native_path.h"
#include "support/temp_folder.h"

namespace vusk::mail::protocol {
namespace {

using namespace std::chrono_literals;
using test::PeerClock;

// The peer is destroyed before the connection (see opening_test.cpp).
class Concurrency : public testing::Test {
 protected:
  SmtpConnection smtp;
  ScriptedPeer peer;
};

// One transaction as it reached the server: from its MAIL FROM up to the
// next one.
std::vector<std::string> transactionsIn(const std::string& received) {
  std::vector<std::string> transactions;
  for (auto at = received.find("MAIL FROM:"); at != std::string::npos;) {
    const auto next = received.find("MAIL FROM:", at + 1);
    transactions.push_back(received.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return transactions;
}

TEST_F(Concurrency, TwoSendsAtOnceReachTheServerOneAfterTheOther) {
  // A slow answer to MAIL FROM keeps the first send busy while the second
  // one starts.
  const PeerScript slowTransaction = PeerScript()
                                         .expect("MAIL FROM:")
                                         .silence(200ms)
                                         .send("250 ok\r\n")
                                         .expect("RCPT TO:", "250 ok\r\n")
                                         .expect("DATA", "354 go ahead\r\n")
                                         .receiveUntil("\r\n.\r\n")
                                         .send("250 queued\r\n");
  peer.addConnection(heloOpening().append(slowTransaction).append(slowTransaction).append(quitExchange()));
  ASSERT_TRUE(connectTo(smtp, peer));

  std::string first = "not run";
  std::string second = "not run";
  {
    std::jthread a([&] { first = sendTo(smtp, "a@example.net"); });
    std::jthread b([&] { second = sendTo(smtp, "b@example.net"); });
  }
  EXPECT_EQ(first, "");
  EXPECT_EQ(second, "");
  EXPECT_TRUE(smtp.disconnectSmtpServer());

  ASSERT_TRUE(peer.waitUntilScriptsEnded(1));
  EXPECT_TRUE(peer.problems().empty()) << testing::PrintToString(peer.problems());
  const auto transactions = transactionsIn(peer.connection(0).received);
  ASSERT_EQ(transactions.size(), 2u);
  for (const auto& transaction : transactions) {
    const bool toA = transaction.find("RCPT TO:<a@example.net>") != std::string::npos;
    const std::string recipient = toA ? "a@example.net" : "b@example.net";
    EXPECT_NE(transaction.find("RCPT TO:<" + recipient + ">\r\nDATA\r\n"), std::string::npos) << transaction;
    EXPECT_NE(transaction.find("\r\nTo: " + recipient + "\r\n"), std::string::npos) << transaction;
    EXPECT_NE(transaction.find("\r\n.\r\n"), std::string::npos) << transaction;
  }
  EXPECT_NE(transactions[0].find("RCPT TO:<a@"), transactions[1].find("RCPT TO:<a@"));
}

TEST_F(Concurrency, SendStartedDuringTheConnectWaitsForTheSession) {
  peer.addConnection(PeerScript()
                         .silence(300ms)
                         .append(heloOpening())
                         .append(acceptedMessage())
                         .append(quitExchange()));
  bool connected = false;
  std::string result = "not run";
  {
    std::jthread connecting([&] { connected = connectTo(smtp, peer); });
    std::this_thread::sleep_for(100ms);  // the connect is now waiting for the greeting
    std::jthread sending([&] { result = sendTo(smtp, "a@example.net"); });
  }
  EXPECT_TRUE(connected);
  EXPECT_EQ(result, "");
  EXPECT_TRUE(smtp.disconnectSmtpServer());
  ASSERT_TRUE(peer.waitUntilScriptsEnded(1));
  EXPECT_TRUE(peer.problems().empty()) << testing::PrintToString(peer.problems());
}

TEST_F(Concurrency, AbortEndsAConnectWaitingForASilentServer) {
  peer.addConnection(PeerScript());  // accepts and says nothing
  const auto start = PeerClock::now();
  std::jthread aborting([&] {
    std::this_thread::sleep_for(200ms);
    smtp.abort();
  });

  EXPECT_FALSE(connectTo(smtp, peer, {}, {}, 10000));
  // Far sooner than the reply time-out of ten seconds.
  EXPECT_LT(PeerClock::now() - start, 2000ms);
  EXPECT_FALSE(smtp.connected());
}

// An abort (the window's Esc or its closing) ends a send whose message the
// server has stopped taking: the write waiting for room returns at once,
// far sooner than the reply time-out, and the send fails.
TEST_F(Concurrency, AbortEndsASendBlockedWritingTheMessage) {
  test::TempFolder folder("vusk-abort");
  const auto sample = folder.path() / "sample.zip";
  std::ofstream(sample, std::ios::binary) << std::string(8 * 1024 * 1024, 'v');
  test::PeerOptions options;
  options.receiveBufferBytes = 4096;
  ScriptedPeer stalling(options);
  stalling.addConnection(loginOpening()
                             .expect("MAIL FROM:<", "250 2.1.0 ok\r\n")
                             .expect("RCPT TO:<", "250 2.1.5 ok\r\n")
                             .expect("DATA", "354 go ahead\r\n")
                             .stall(10000ms));
  ASSERT_TRUE(connectTo(smtp, stalling, kLoginName, kPassword, 10000));

  std::string result = "not run";
  PeerClock::time_point start;
  {
    std::jthread sending([&] { result = sendTo(smtp, "a@example.net", platform::utf8Of(sample)); });
    std::this_thread::sleep_for(500ms);  // the message now fills the socket's buffers
    start = PeerClock::now();
    smtp.abort();
  }
  EXPECT_LT(PeerClock::now() - start, 2000ms);
  EXPECT_NE(result, "");
  EXPECT_NE(result, "not run");
}

}  // namespace
}  // namespace vusk::mail::protocol
