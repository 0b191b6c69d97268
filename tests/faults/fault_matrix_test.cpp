// The fault matrix: at every step of one submission's dialogue, over a plain
// connection, STARTTLS and implicit TLS, the server closes, hangs, sends
// garbage, refuses with a 4xx or a 5xx, answers with a NUL alone, or
// trickles a byte at a time without ending its line. Each cell checks the
// reason the client gives, that every call returns within the reply
// time-out plus 250 ms (a trickle: within the limit for a whole reply plus
// 250 ms), that nothing is reported sent that the server did not accept,
// that a begun message is never sent again, and that the next submission
// goes through.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "fault_dialogue.h"
#include "fault_report.h"
#include "mail/mime/attachment_file.h"
#include "mail/reason_texts.h"
#include "mail/smtp/smtp_connection.h"
#include "peer_certificates.h"
#include "protocol/peer_scripts.h"
#include "protocol/temp_file.h"
#include "support/known_differences.h"
#include "wording/describe.h"

namespace vusk::faults {

void PrintTo(const FaultCell& cell, std::ostream* os) { *os << cellName(cell); }

namespace {

using namespace std::chrono_literals;
using mail::protocol::kLoginName;
using mail::protocol::kPassword;
using mail::protocol::kSender;
using mail::protocol::TempFile;
using Clock = std::chrono::steady_clock;

// Small, to keep the matrix quick; every bound below is measured against it.
constexpr int kReplyTimeoutMs = 300;
constexpr std::chrono::milliseconds kCallBound = std::chrono::milliseconds(kReplyTimeoutMs) + 250ms;
// In the middle of the data the last write leaves megabytes in the socket,
// which drain to the server only as fast as it reads; the reply wait
// counts that drain as the server's activity (it is receiving), so these
// cells may take that long more.
constexpr std::chrono::milliseconds kDrainAllowance = 750ms;
// A trickling server is cut off by the limit for a whole reply instead.
constexpr std::chrono::milliseconds kTrickleCallBound =
    std::chrono::milliseconds(kReplyTimeoutMs) * mail::SmtpDialogue::kWholeReplyFactor + 250ms;
const std::string kHost = "127.0.0.1";
const std::string kRecipients = "first@vendor.test;second@vendor.test;";

std::string withHost(std::string_view pattern) {
  std::string text(pattern);
  text.replace(text.find("%s"), 2, kHost);
  return text;
}

// What the client must make of a cell.
struct Expectation {
  bool loggedIn = true;  // connectSmtpServer's result, for faults in the log-in
  std::string reason;    // of the failed log-in or message; empty: it succeeds
  bool reconnects = false;  // the next message needs a new session
  std::string outcome;      // in words, for the report
};

// The reply reader's reason for a fault in place of a reply.
std::string readerReason(Fault fault) {
  switch (fault) {
    case Fault::close:  // nothing more can come: the wait ends at once, as by its time-out
    case Fault::stall:
      return std::string(mail::reasons::kReceiveTimeout);
    case Fault::garbage:  // bytes that made no reply
    case Fault::nul:
    case Fault::trickle:
      return std::string(mail::reasons::kUnreadableReply);
    case Fault::transient:
      return std::string(kTransientText);  // the server's text
    case Fault::permanent:
      return std::string(kPermanentText);
  }
  return {};
}

std::string readerReasonInWords(Fault fault) {
  switch (fault) {
    case Fault::close:
    case Fault::stall:
      return "time-out";
    case Fault::garbage:
    case Fault::nul:
    case Fault::trickle:
      return "no reply can be read";
    default:
      return "the server's text";
  }
}

Expectation logInExpectation(const FaultCell& cell) {
  const bool tlsStep = cell.step == Step::handshake || cell.step == Step::starttls ||
                       cell.step == Step::ehloOverTls ||
                       (cell.step == Step::ehlo && cell.transport == Transport::starttls);
  if (tlsStep) return {false, withHost(mail::reasons::kSecureChannelFailed), false, "log-in fails: TLS reason"};
  switch (cell.step) {
    case Step::greeting:
      return {false, readerReason(cell.fault), false, "log-in fails: " + readerReasonInWords(cell.fault)};
    case Step::ehlo:
      // A server that refuses EHLO is greeted with HELO, and nothing is
      // authenticated; one that does not answer it is given up.
      if (cell.fault == Fault::transient || cell.fault == Fault::permanent)
        return {true, "", false, "logged in by HELO without AUTH; messages go through"};
      return {false, readerReason(cell.fault), false, "log-in fails: " + readerReasonInWords(cell.fault)};
    default:
      break;
  }
  // Inside AUTH: a refusal is the log-in's, with the server's code and
  // words; a reply that never came gives the reader's reason (the exchange
  // is cancelled, not ended with QUIT).
  if (cell.fault == Fault::transient)
    return {false, withHost(mail::reasons::kLoginServerFailed) + " 451 " + std::string(kTransientText), false,
            "log-in fails: log-in reason with the server's words"};
  if (cell.fault == Fault::permanent)
    return {false, withHost(mail::reasons::kLoginServerFailed) + " 554 " + std::string(kPermanentText), false,
            "log-in fails: log-in reason with the server's words"};
  return {false, readerReason(cell.fault), false, "log-in fails: " + readerReasonInWords(cell.fault)};
}

Expectation messageExpectation(const FaultCell& cell) {
  // A fault that leaves no reply to read puts the dialogue out of step: the
  // session is given up and the next message opens a new one. So does any
  // reply in the middle of the data: it came before the final dot, which is
  // then never sent.
  const bool outOfStep =
      (cell.fault != Fault::transient && cell.fault != Fault::permanent) || cell.step == Step::midData;
  const std::string session = outOfStep ? "; next message on a new session" : "; next message on the same session";
  // After the final dot, no answer that can be read leaves it unknown
  // whether the server took the mail: never "sent", and said so.
  if (cell.step == Step::finalDot && outOfStep)
    return {true, std::string(mail::reasons::kFinalReplyUnknown), true, "message fails: answer unknown" + session};
  if (cell.step == Step::midData &&
      (cell.fault == Fault::close || cell.fault == Fault::stall || cell.fault == Fault::nul))
    return {true, std::string(mail::reasons::kSendAttachmentFailed), true,
            "message fails: attachment write reason" + session};
  return {true, readerReason(cell.fault), outOfStep, "message fails: " + readerReasonInWords(cell.fault) + session};
}

Expectation expectationFor(const FaultCell& cell) {
  switch (phaseOf(cell.step)) {
    case Phase::logIn:
      return logInExpectation(cell);
    case Phase::message:
      return messageExpectation(cell);
    case Phase::quit:
      break;
  }
  return {true, "", false, "message sent; QUIT fails, the next log-in goes through"};
}

std::size_t linesOnAnyConnectionStartingWith(const test::ScriptedPeer& peer, std::string_view prefix) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < peer.connectionCount(); ++i) count += test::linesStartingWith(peer.lines(i), prefix);
  return count;
}

// A file that the client cannot write out before the server's fault in the
// middle of the data: far more than the socket buffers hold.
const TempFile& largeAttachment() {
  static const TempFile file("large.zip", std::string(6 * 1024 * 1024, 'L'));
  return file;
}

class FaultMatrix : public testing::TestWithParam<FaultCell> {
 protected:
  static test::PeerOptions peerOptions() {
    test::PeerOptions options;
    if (GetParam().transport != Transport::plain) options.certificate = peerCertificates().server;
    // The server's window stays small, so a stalled server soon stops the
    // client's writes.
    options.receiveBufferBytes = 64 * 1024;
    return options;
  }

  mail::TlsSettings clientTls() const {
    switch (GetParam().transport) {
      case Transport::plain:
        return {mail::TlsMode::none, {}};
      case Transport::starttls:
        return {mail::TlsMode::starttls, peerCertificates().authority.string()};
      case Transport::implicit:
        break;
    }
    return {mail::TlsMode::implicit, peerCertificates().authority.string()};
  }

  // Runs one call of the client and checks that it returned in time:
  // within the bound of its start or, once message data is going out, of
  // the last progress of the data (writing megabytes is work, not waiting).
  template <class Call>
  auto timed(const char* what, Call&& call) {
    const auto start = Clock::now();
    lastProgress_ = start;
    auto result = call();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastProgress_);
    auto bound = GetParam().fault == Fault::trickle ? kTrickleCallBound : kCallBound;
    if (GetParam().step == Step::midData) bound += kDrainAllowance;
    EXPECT_LE(took, bound) << what << " returned " << took.count() << " ms after its last progress";
    longestCall_ = std::max(longestCall_, took);
    return result;
  }

  bool connect() {
    return timed("connectSmtpServer", [&] {
      return smtp.connectSmtpServer(clientTls(), kHost, peer.port(), kLoginName, kPassword, kReplyTimeoutMs);
    }).succeeded();
  }

  mail::SmtpOutcome sendMail(const TempFile& attachment) {
    auto loaded = mail::loadAttachmentFile(attachment.path());
    EXPECT_TRUE(loaded);
    mail::MailRequest request{.subject = "subject", .body = "body", .to = kRecipients, .sender = kSender};
    if (loaded) request.attachments.push_back(std::move(*loaded));
    return timed("sendMail", [&] { return smtp.sendMail(std::move(request)); });
  }
  // The send's reason as the user reads it; empty when sent.
  std::string send(const TempFile& attachment) { return wording::describe(sendMail(attachment)); }

  bool disconnect() {
    return timed("disconnectSmtpServer", [&] { return smtp.disconnectSmtpServer(); });
  }

  void SetUp() override {
    smtp.setProgressCallback([this](std::uint64_t, std::uint64_t) { lastProgress_ = Clock::now(); });
    // The answer to the final dot has a wait of its own, ten minutes unless
    // set: here it is as short as every other.
    smtp.setFinalReplyTimeout(std::chrono::milliseconds(kReplyTimeoutMs));
  }

  void TearDown() override {
    reportCell(GetParam(), expectationFor(GetParam()).outcome, longestCall_, !HasFailure());
  }

  // The peer is declared after the connection, so it goes first.
  mail::SmtpConnection smtp;
  test::ScriptedPeer peer{peerOptions()};
  const TempFile smallAttachment{"sample.zip", "small attachment"};

 private:
  std::chrono::milliseconds longestCall_{0};
  Clock::time_point lastProgress_;
};

TEST_P(FaultMatrix, GivesItsReasonInTimeAndTheNextSubmissionGoesThrough) {
  const FaultCell& cell = GetParam();
  // After a reply in the middle of a large message the rest of it still
  // drains to the server before the client looks at that reply; where the
  // platform cannot count the unsent bytes, a drain slowed by load is taken
  // for a write that made no progress, a failure of another name.
  if (cell.step == Step::midData && (cell.fault == Fault::transient || cell.fault == Fault::permanent))
    if (const std::string why = test::whyUnsentBytesAreUnknown(); !why.empty()) GTEST_SKIP() << why;
  const Expectation expected = expectationFor(cell);
  peer.addConnection(faultyConnection(cell));

  switch (phaseOf(cell.step)) {
    case Phase::logIn:
      if (!expected.loggedIn) peer.addConnection(healthyConnection(cell.transport));
      ASSERT_EQ(connect(), expected.loggedIn) << wording::describe(smtp.lastOutcome());
      if (expected.loggedIn) {
        EXPECT_EQ(linesOnAnyConnectionStartingWith(peer, "AUTH"), 0u);
        EXPECT_EQ(send(smallAttachment), "");
      } else {
        EXPECT_EQ(wording::describe(smtp.lastOutcome()), expected.reason);
        EXPECT_FALSE(smtp.connected());
        // Never logged in, so there is no session to go back to.
        EXPECT_EQ(send(smallAttachment), mail::reasons::kNotConnected);
        EXPECT_EQ(peer.connectionCount(), 1u);
        ASSERT_TRUE(connect()) << wording::describe(smtp.lastOutcome());
      }
      break;
    case Phase::message:
      if (expected.reconnects) peer.addConnection(healthyConnection(cell.transport));
      ASSERT_TRUE(connect()) << wording::describe(smtp.lastOutcome());
      {
        const mail::SmtpOutcome outcome = sendMail(cell.step == Step::midData ? largeAttachment() : smallAttachment);
        // Sent only on a positive answer to the final dot, which no cell gives.
        EXPECT_FALSE(outcome.succeeded());
        EXPECT_EQ(wording::describe(outcome), expected.reason);
      }
      EXPECT_TRUE(smtp.connected());
      // Whatever the server said in the middle of the data, the data was
      // never ended, so nothing can have been taken.
      if (cell.step == Step::midData) {
        EXPECT_EQ(peer.connection(0).received.find("\r\n.\r\n"), std::string::npos);
      }
      // A message whose MAIL FROM was written is never sent again.
      EXPECT_EQ(linesOnAnyConnectionStartingWith(peer, "MAIL FROM:"), 1u);
      break;
    case Phase::quit:
      peer.addConnection(healthyConnection(cell.transport));
      ASSERT_TRUE(connect()) << wording::describe(smtp.lastOutcome());
      EXPECT_EQ(send(smallAttachment), "");
      EXPECT_FALSE(disconnect());
      EXPECT_FALSE(smtp.connected());
      ASSERT_TRUE(connect()) << wording::describe(smtp.lastOutcome());
      break;
  }

  // The next submission, on the session the fault left or on a new one:
  // after a failed log-in or QUIT the test logged in again, after a fault
  // that put the dialogue out of step the client did.
  EXPECT_EQ(send(smallAttachment), "");
  const bool newSession = !expected.loggedIn || expected.reconnects || phaseOf(cell.step) == Phase::quit;
  EXPECT_EQ(peer.connectionCount(), newSession ? 2u : 1u);
  EXPECT_TRUE(disconnect());
  EXPECT_TRUE(peer.problems().empty()) << testing::PrintToString(peer.problems());
}

INSTANTIATE_TEST_SUITE_P(Matrix, FaultMatrix, testing::ValuesIn(allFaultCells()),
                         [](const auto& info) { return cellName(info.param); });

}  // namespace
}  // namespace vusk::faults
