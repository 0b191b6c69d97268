// An attachment read while the send goes on: its bytes go out as the read
// puts them in, and the message ends only once the read has ended whole. A
// read that fails before DATA keeps the message back with RSET; one that
// fails once the data has begun leaves the data unended and closes the
// connection, so the server is left no message.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "mail/mime/base64.h"
#include "peer_scripts.h"
#include "support/wait_until.h"

namespace vusk::mail::protocol {
namespace {

using platform::FileProblem;
using platform::ReadProgress;

// The transaction encodes 57 * 4096 bytes at a time: the file spans two
// such slices and a bit of a third.
constexpr std::size_t kSliceBytes = 57 * 4096;
constexpr std::size_t kFileBytes = 2 * kSliceBytes + 10;

std::string fileBytes() {
  std::string bytes(kFileBytes, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  return bytes;
}

// The first and the last base64 line of the file as it goes out.
std::string firstLineOfTheFile() { return base64Encode(fileBytes().substr(0, 57), false); }
std::string lastLineOfTheFile() {
  const std::size_t lastLineFrom = kFileBytes / 57 * 57;
  return base64Encode(fileBytes().substr(lastLineFrom), false);
}

// Until the peer has a line starting with `prefix` on the first connection.
bool waitForLine(const ScriptedPeer& peer, const std::string& prefix) {
  return test::waitUntil([&] { return test::linesStartingWith(peer.lines(0), prefix) > 0; }, std::chrono::seconds(5),
                         std::chrono::milliseconds(1));
}

// Until the client has closed the first connection.
bool waitForClientClose(const ScriptedPeer& peer) {
  return test::waitUntil([&] { return peer.connection(0).closedByClient; }, std::chrono::seconds(5),
                         std::chrono::milliseconds(1));
}

enum class Ending { sent, resetBeforeData, closedInTheData };

// A read that puts `filledFirst` bytes in, waits until the peer has the
// line `heldUntil` (nothing: does not wait), then puts the rest up to
// `filledLast` in and ends with `problem`.
struct ReadCase {
  const char* name;
  std::size_t filledFirst;
  std::optional<std::string> heldUntil;
  std::size_t filledLast;
  std::optional<FileProblem> problem;
  Ending ending;
};

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

PeerScript scriptFor(Ending ending) {
  PeerScript script = heloOpening().expect("MAIL FROM:<", "250 2.1.0 ok\r\n").expect("RCPT TO:<", "250 2.1.5 ok\r\n");
  switch (ending) {
    case Ending::sent:
      return script.expect("DATA", "354 go ahead\r\n").receiveUntil("\r\n.\r\n").send("250 2.0.0 queued\r\n");
    case Ending::resetBeforeData:
      return script.expect("RSET", "250 2.0.0 flushed\r\n");
    case Ending::closedInTheData:
      // Takes what comes until the client closes.
      return script.expect("DATA", "354 go ahead\r\n");
  }
  return script;
}

class AttachmentRead : public testing::TestWithParam<ReadCase> {
 protected:
  SmtpConnection smtp;
  ScriptedPeer peer;
};

TEST_P(AttachmentRead, GoesOutAsItIsReadAndEndsTheMessageOnlyWhenWhole) {
  const ReadCase& c = GetParam();
  // The session stays usable: a message without a file goes through, on
  // the same connection or, after one closed in the data, on a new one.
  if (c.ending == Ending::closedInTheData) {
    peer.addConnection(scriptFor(c.ending));
    peer.addConnection(heloOpening().append(acceptedMessage()).append(quitExchange()));
  } else {
    peer.addConnection(scriptFor(c.ending).append(acceptedMessage()).append(quitExchange()));
  }
  ASSERT_TRUE(connectTo(smtp, peer));

  bool sawHeldLine = false;
  MailAttachment attachment{.name = "sample.zip", .fileName = "sample.zip", .content = nullptr};
  attachment.content = std::make_shared<const AttachmentContent>(
      kFileBytes, [&](std::span<char> block, const ReadProgress& progress) -> std::optional<FileProblem> {
        const std::string bytes = fileBytes();
        std::memcpy(block.data(), bytes.data(), c.filledFirst);
        progress(c.filledFirst);
        if (c.heldUntil) sawHeldLine = waitForLine(peer, *c.heldUntil);
        std::memcpy(block.data(), bytes.data(), c.filledLast);
        progress(c.filledLast);
        return c.problem;
      });
  // A read that is not held has ended before the send.
  if (!c.heldUntil) attachment.content->problem();

  const SmtpOutcome outcome = smtp.sendMail(
      {.subject = "subject", .body = "body text", .to = "a@example.net", .sender = kSender, .attachments = {attachment}});
  const auto expectedKind = c.ending == Ending::sent ? SmtpOutcome::Kind::done : SmtpOutcome::Kind::attachmentUnreadable;
  EXPECT_EQ(outcome.kind, expectedKind);
  if (c.heldUntil) {
    EXPECT_TRUE(sawHeldLine) << "the bytes read so far went out before the read ended";
  }
  EXPECT_TRUE(sendMailTo(smtp, "b@example.net").succeeded());
  EXPECT_TRUE(smtp.disconnectSmtpServer());

  ASSERT_TRUE(peer.waitUntilScriptsEnded(c.ending == Ending::closedInTheData ? 2 : 1));
  EXPECT_TRUE(peer.problems().empty()) << testing::PrintToString(peer.problems());
  const test::PeerConnection first = peer.connection(0);
  const std::string data = first.received.substr(std::min(first.received.find("DATA\r\n"), first.received.size()));
  switch (c.ending) {
    case Ending::sent:
      EXPECT_NE(data.find(base64Encode(fileBytes(), true)), std::string::npos) << "the file whole";
      break;
    case Ending::resetBeforeData: {
      const std::size_t reset = first.received.find("RSET\r\n");
      ASSERT_NE(reset, std::string::npos);
      EXPECT_EQ(first.received.substr(0, reset).find("DATA"), std::string::npos) << "nothing of the message is written";
      break;
    }
    case Ending::closedInTheData:
      EXPECT_TRUE(waitForClientClose(peer));
      EXPECT_EQ(data.find("\r\n.\r\n"), std::string::npos) << "the data must not end";
      EXPECT_EQ(data.find("RSET"), std::string::npos) << "RSET in the data would be part of the message";
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reads, AttachmentRead,
    testing::Values(
        ReadCase{"Whole", kSliceBytes, firstLineOfTheFile(), kFileBytes, std::nullopt, Ending::sent},
        ReadCase{"FailedBeforeData", 0, std::nullopt, 0, FileProblem::unreadable, Ending::resetBeforeData},
        ReadCase{"ChangedBeforeData", kFileBytes, std::nullopt, kFileBytes, FileProblem::changedWhileRead,
                 Ending::resetBeforeData},
        // Part of the file has gone out when the read fails.
        ReadCase{"FailedInTheData", kSliceBytes, firstLineOfTheFile(), kSliceBytes, FileProblem::unreadable,
                 Ending::closedInTheData},
        // All of it has gone out; only the end of the read finds the change.
        ReadCase{"ChangedOnceAllWasRead", kFileBytes, lastLineOfTheFile(), kFileBytes, FileProblem::changedWhileRead,
                 Ending::closedInTheData},
        // A read that ends without a problem but short of the size the
        // send began with is not the file either.
        ReadCase{"EndedShort", kSliceBytes, firstLineOfTheFile(), kSliceBytes, std::nullopt,
                 Ending::closedInTheData}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vusk::mail::protocol
