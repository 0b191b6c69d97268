// An attachment read alongside the envelope: the transaction waits for the
// read before DATA, and a read that did not end whole ends the transaction
// there, with nothing of the message written and the session kept.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "peer_scripts.h"

namespace vusk::mail::protocol {
namespace {

using platform::CheckedFile;
using platform::FileBytes;
using platform::FileProblem;

constexpr std::uint64_t kExpectedBytes = 5;

// How the read ends: whole with `bytes`, or with `problem`.
struct ReadCase {
  const char* name;
  std::string bytes;
  std::optional<FileProblem> problem;
  bool sent;
};

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

CheckedFile readResult(const ReadCase& c) {
  if (c.problem) return CheckedFile::failed(*c.problem);
  CheckedFile read;
  read.bytes = FileBytes(c.bytes.size());
  c.bytes.copy(read.bytes.data(), c.bytes.size());
  return read;
}

// Until the peer has a line starting with `prefix` on the first connection.
void waitForLine(const ScriptedPeer& peer, const std::string& prefix) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const std::string& line : peer.lines(0))
      if (line.rfind(prefix, 0) == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

class AttachmentRead : public testing::TestWithParam<ReadCase> {
 protected:
  SmtpConnection smtp;
  ScriptedPeer peer;
};

TEST_P(AttachmentRead, EndsBeforeDataUnlessTheFileIsWhole) {
  const ReadCase& c = GetParam();
  PeerScript script = heloOpening().expect("MAIL FROM:<", "250 2.1.0 ok\r\n").expect("RCPT TO:<", "250 2.1.5 ok\r\n");
  if (c.sent)
    script.expect("DATA", "354 go ahead\r\n").receiveUntil("\r\n.\r\n").send("250 2.0.0 queued\r\n");
  else
    script.expect("RSET", "250 2.0.0 flushed\r\n");
  // The session is usable afterwards: a message without a file goes through.
  peer.addConnection(script.append(acceptedMessage()).append(quitExchange()));
  ASSERT_TRUE(connectTo(smtp, peer));

  // The read ends only once the envelope has gone out, as a slow one does.
  std::promise<CheckedFile> reading;
  MailAttachment attachment{.name = "sample.zip", .fileName = "sample.zip"};
  attachment.content = std::make_shared<const AttachmentContent>(kExpectedBytes, reading.get_future());
  std::thread reader([&] {
    waitForLine(peer, "RCPT TO:");
    reading.set_value(readResult(c));
  });
  const SmtpOutcome outcome = smtp.sendMail(
      {.subject = "subject", .body = "body text", .to = "a@example.net", .sender = kSender, .attachments = {attachment}});
  reader.join();
  EXPECT_EQ(outcome.kind, c.sent ? SmtpOutcome::Kind::done : SmtpOutcome::Kind::attachmentUnreadable);
  EXPECT_TRUE(sendMailTo(smtp, "b@example.net").succeeded());
  EXPECT_TRUE(smtp.disconnectSmtpServer());

  ASSERT_TRUE(peer.waitUntilScriptsEnded(1));
  EXPECT_TRUE(peer.problems().empty()) << testing::PrintToString(peer.problems());
}

INSTANTIATE_TEST_SUITE_P(
    Reads, AttachmentRead,
    testing::Values(ReadCase{"Whole", "12345", std::nullopt, true},
                    ReadCase{"ChangedWhileRead", "", FileProblem::changedWhileRead, false},
                    ReadCase{"Unreadable", "", FileProblem::unreadable, false},
                    // Read whole, but not the size declared before the read.
                    ReadCase{"ShorterThanWhenTheSendBegan", "1234", std::nullopt, false},
                    ReadCase{"LongerThanWhenTheSendBegan", "123456", std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vusk::mail::protocol
