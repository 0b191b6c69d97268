// vusk-send after the send: --track and --json against the relay, with a
// mailbox that cannot be watched. What the watch finds in a real mailbox is
// tested against the private provider.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "send_fixture.h"
#include "support/peer_socket.h"

namespace vusk::test {
namespace {

using testing::HasSubstr;

class Tracking : public testing::Test, protected SendCommandFixture {
 protected:
  Tracking() : SendCommandFixture(relayWith(RelayTls::starttls)) { makeFile(file("sample.zip"), 1000); }

  // Settings whose mailbox watch goes to `imapLines`.
  void watchAt(std::vector<std::string> imapLines) {
    SettingsFields fields = settingsFor(relay);
    fields.moreLines = std::move(imapLines);
    writeSettingsFile(settingsFile, fields);
  }
};


TEST_F(Tracking, BadDurationIsRefusedBeforeTheLogIn) {
  for (const std::string duration : {"0", "abc", "25h", "-5m", "15x", ""}) {
    const SendResult result = send({"--vendors", "4,6", "--track=" + duration, file("sample.zip").string()});
    EXPECT_EQ(result.exitCode, 2) << duration;
    EXPECT_THAT(result.err, HasSubstr("--track")) << duration;
  }
  EXPECT_TRUE(relay.sessions().empty());
}

// Without --track the document says what was sent and that no verdict is
// known yet; standard output holds the document alone.
TEST_F(Tracking, JsonWithoutTrackingListsTheVendorsWaiting) {
  const SendResult result = send({"--vendors", "4,6", "--json", file("sample.zip").string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out.front(), '{');
  EXPECT_THAT(result.out, HasSubstr("\"sent\": true"));
  EXPECT_THAT(result.out, HasSubstr("\"message_id\": \""));
  EXPECT_THAT(result.out, HasSubstr("\"server_answer\": \"OK stored as"));
  EXPECT_THAT(result.out, HasSubstr("{\"row\": 4, \"name\": \"ESET\", \"address\": \"" + vendorMailbox(4) +
                                    "\", \"verdict\": \"waiting\", \"status\": \"\", \"detail\": \"\", \"time\": null}"));
  EXPECT_THAT(result.out, HasSubstr("\"row\": 6"));
  EXPECT_THAT(result.out, testing::Not(HasSubstr("\"watch\"")));
  EXPECT_THAT(result.err, HasSubstr(kSentLine));
}

// A mailbox that cannot be read changes nothing of the send: it was sent,
// the exit status says so, and the document says why no verdict came.
TEST_F(Tracking, UnreachableMailboxLeavesTheSendAsSent) {
  watchAt({"imap_host = 127.0.0.1", "imap_port = " + std::to_string(peer::refusingPort())});
  const SendResult result = send({"--vendors", "4,6", "--track=1m", "--json", file("sample.zip").string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  ASSERT_EQ(relay.messages().size(), 1u);
  EXPECT_THAT(result.out, HasSubstr("\"sent\": true"));
  EXPECT_THAT(result.out, HasSubstr("\"watch\": {\"end\": \"connect_failed\""));
  EXPECT_THAT(result.out, HasSubstr("\"verdict\": \"waiting\""));
  EXPECT_THAT(result.out, testing::Not(HasSubstr("no_news")));
  EXPECT_THAT(result.err, HasSubstr("无法连接收件服务器(IMAP) 127.0.0.1"));
}

// A failed send is not watched, and its document says why it failed.
TEST_F(Tracking, FailedSendIsNotWatched) {
  watchAt({"imap_host = 127.0.0.1", "imap_port = " + std::to_string(peer::refusingPort())});
  const SendResult result = send({"--vendors", "4,6", "--track", "--json", file("missing.zip").string()});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_THAT(result.err, testing::Not(HasSubstr("Watching")));
}

}  // namespace
}  // namespace vusk::test
