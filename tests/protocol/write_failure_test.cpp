// A write that fails part way through a message: which reason each piece
// gives, and that nothing of the message follows it.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "failing_write_connector.h"
#include "mail/mime/attachment_file.h"
#include "mail/reason_texts.h"
#include "peer_scripts.h"
#include "temp_file.h"

namespace vusk::mail::protocol {
namespace {

const std::string kFinalDot = "\r\n.\r\n";

struct WriteFailureCase {
  const char* name;
  std::string piecePrefix;  // the first bytes of the write that fails
  std::string_view reason;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const WriteFailureCase& c, std::ostream* os) { *os << c.name; }

class WriteFailure : public testing::TestWithParam<WriteFailureCase> {};

TEST_P(WriteFailure, GivesThePiecesReasonAndNothingFollows) {
  const WriteFailureCase& c = GetParam();
  auto connector = std::make_unique<FailingWriteConnector>(c.piecePrefix);
  const FailingWriteConnector& faulty = *connector;
  SmtpConnection smtp(std::move(connector));
  ScriptedPeer peer;
  // The whole dialogue; the client leaves it where the write fails.
  peer.addConnection(heloOpening().append(acceptedMessage()).append(quitExchange()));
  ASSERT_TRUE(connectTo(smtp, peer));

  const TempFile attachment("sample.zip", "attachment bytes");
  auto loaded = loadAttachmentFile(attachment.path());
  ASSERT_TRUE(loaded);
  const SmtpOutcome outcome = smtp.sendMail(
      {.subject = "subject", .body = "body text", .to = "a@example.net", .sender = kSender, .attachments = {*loaded}});
  EXPECT_EQ(outcome.kind, SmtpOutcome::Kind::writeFailed);
  EXPECT_EQ(wording::describe(outcome), c.reason);
  EXPECT_TRUE(faulty.faultDone());
  EXPECT_TRUE(smtp.connected());

  // The client gives up the broken stream; by then the peer has all it got.
  ASSERT_TRUE(peer.waitUntilScriptsEnded(1));
  const auto connection = peer.connection(0);
  EXPECT_TRUE(connection.closedByClient);
  EXPECT_EQ(connection.received.find(c.piecePrefix), std::string::npos);
  EXPECT_EQ(connection.received.find(kFinalDot), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Protocol, WriteFailure,
    testing::Values(
        WriteFailureCase{"MailFrom", "MAIL FROM:", reasons::kSendDataFailed},
        WriteFailureCase{"RcptTo", "RCPT TO:", reasons::kSendDataFailed},
        WriteFailureCase{"Data", "DATA", reasons::kSendDataFailed},
        WriteFailureCase{"HeaderBlock", "From: ", reasons::kSendHeaderFailed},
        WriteFailureCase{"TextPartHead", "\r\n--#BOUNDARY#\r\nContent-Type: text/plain", reasons::kSendDataFailed},
        WriteFailureCase{"Body", "Ym9keSB0ZXh0", reasons::kSendBodyFailed},  // base64 of "body text"
        WriteFailureCase{"AttachmentPartHead", "\r\n\r\n--#BOUNDARY#\r\nContent-Type: application/octet-stream",
                         reasons::kSendDataFailed},
        WriteFailureCase{"AttachmentContent", "YXR0YWNobWVudCBieXRlcw==",  // base64 of "attachment bytes"
                         reasons::kSendAttachmentFailed},
        WriteFailureCase{"ClosingDelimiter", "\r\n--#BOUNDARY#--", reasons::kSendDataFailed},
        WriteFailureCase{"FinalDot", kFinalDot, reasons::kSendDataFailed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WriteFailureThenSend, NextSendOpensANewSessionWithoutTheFailedAttachment) {
  auto connector = std::make_unique<FailingWriteConnector>("YXR0YWNobWVudCBieXRlcw==");
  SmtpConnection smtp(std::move(connector));
  ScriptedPeer peer;
  peer.addConnection(heloOpening().append(acceptedMessage()));
  peer.addConnection(heloOpening().append(acceptedMessage()).append(quitExchange()));
  ASSERT_TRUE(connectTo(smtp, peer));

  const TempFile attachment("sample.zip", "attachment bytes");
  EXPECT_EQ(sendTo(smtp, "a@example.net", attachment.path()), reasons::kSendAttachmentFailed);
  EXPECT_EQ(sendTo(smtp, "b@example.net"), "");
  EXPECT_TRUE(smtp.disconnectSmtpServer());

  ASSERT_TRUE(peer.waitUntilScriptsEnded(2));
  const std::string second = peer.connection(1).received;
  EXPECT_NE(second.find("RCPT TO:<b@example.net>"), std::string::npos);
  EXPECT_NE(second.find("Content-type: text/plain"), std::string::npos);
  EXPECT_EQ(second.find("sample.zip"), std::string::npos);
}

// Through a real socket: the server resets the connection once the
// attachment's part head has come, while the client is still writing a
// content far larger than the socket buffers can hold.
TEST(WriteFailureOnSocket, ResetDuringALargeAttachmentFailsItsWrite) {
  SmtpConnection smtp;
  ScriptedPeer peer;
  peer.addConnection(heloOpening()
                         .expect("MAIL FROM:", "250 ok\r\n")
                         .expect("RCPT TO:", "250 ok\r\n")
                         .expect("DATA", "354 go ahead\r\n")
                         .receiveUntil("filename=big.zip\r\n\r\n")
                         .reset());
  ASSERT_TRUE(connectTo(smtp, peer));

  const TempFile attachment("big.zip", std::string(12'000'000, 'x'));
  EXPECT_EQ(sendTo(smtp, "a@example.net", attachment.path()), reasons::kSendAttachmentFailed);
  EXPECT_TRUE(smtp.connected());
  ASSERT_TRUE(peer.waitUntilScriptsEnded(1));
  EXPECT_TRUE(peer.problems().empty()) << testing::PrintToString(peer.problems());
}

}  // namespace
}  // namespace vusk::mail::protocol
