// After a window's send: the results list the worker opens, and the watch
// of the mailbox behind it, against the relay and IMAP peers that fail or
// hang. What a real mailbox gives is tested against the private provider.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/peer_socket.h"
#include "support/scripted_peer.h"
#include "support/test_certificates.h"
#include "workflow_relay_fixture.h"

namespace vusk::workflow {
namespace {

using namespace std::chrono_literals;
using WatchKind = mail::imap::WatchOutcome::Kind;

class ResultsListTest : public WorkflowRelayTest {
 protected:
  ResultsListTest() {
    const auto sample = makeFile("sample.zip", "PK sample");
    window.setPath(sample.string());
    window.typeReplyAddress(kReplyAddress);
  }

  // A workflow that watches the mailbox at `port`, with vendors 4 and 6 ticked.
  void watchAtAndTick(int port) {
    useTracking(trackingAt(port));
    click(4);
    click(6);
  }

  TrackingSettings trackingAt(int port) const {
    return {.imap = {.host = "127.0.0.1",
                     .port = port,
                     .tls = {.mode = mail::TlsMode::implicit, .caFile = authority.certificateFile().string()},
                     .loginName = relay.user(),
                     .password = relay.password(),
                     .method = {}},
            .minutes = 15};
  }

  // An IMAP server that greets over TLS and then never answers.
  // One connection for each of `watches`.
  std::unique_ptr<test::ScriptedPeer> hangingMailbox(int watches = 1) {
    test::PeerOptions options;
    options.stepTimeout = 60s;
    options.certificate = authority.issueServerCertificate("imap", {"localhost", "127.0.0.1"});
    auto peer = std::make_unique<test::ScriptedPeer>(options);
    for (int i = 0; i < watches; ++i)
      peer->addConnection(test::PeerScript().startTls().send("* OK ready\r\n").stall(60s));
    return peer;
  }

  const test::TestCertificateAuthority authority{relay.scratchFolder()};
};


// The send stands as sent; the list shows every ticked vendor waiting, and
// why the verdicts will not come.
TEST_F(ResultsListTest, UnreachableMailboxEndsTheListWithItsReasonAndLeavesTheSendAlone) {
  watchAtAndTick(test::peer::refusingPort());
  EXPECT_EQ(pressSend(), sent());
  const auto lists = window.resultsLists();
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].watchMinutes, 15);
  ASSERT_EQ(lists[0].verdicts.size(), 2u);
  EXPECT_EQ(lists[0].verdicts[0].row, 4);
  EXPECT_EQ(lists[0].verdicts[0].address, vendorMailbox(4));
  EXPECT_EQ(lists[0].verdicts[1].row, 6);
  for (const auto& verdict : lists[0].verdicts) EXPECT_EQ(verdict.verdict, tracking::Verdict::waiting);
  ASSERT_TRUE(lists[0].end);
  EXPECT_EQ(lists[0].end->kind, WatchKind::connectFailed);
}

// Without tracking settings (track_minutes = 0) no list opens.
TEST_F(ResultsListTest, NoListWithoutTracking) {
  click(4);
  EXPECT_EQ(pressSend(), sent());
  EXPECT_TRUE(window.resultsLists().empty());
}

TEST_F(ResultsListTest, ClosingTheListEndsItsWatch) {
  const auto mailbox = hangingMailbox();
  watchAtAndTick(mailbox->port());
  workflow->sendSubmission();
  ASSERT_TRUE(window.waitForResultsLists(1, 20s));
  const auto started = std::chrono::steady_clock::now();
  workflow->resultsListClosed(window.resultsLists()[0].id);
  ASSERT_TRUE(window.waitForWatchEnds(1, 20s));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "not the reply time-out";
  EXPECT_EQ(window.resultsLists()[0].end->kind, WatchKind::stopped);
  workflow->waitForWorkers();
}

// Each submission gets a list of its own, and the program's end ends every
// watch at once.
TEST_F(ResultsListTest, SecondSubmissionGetsItsOwnListAndTheEndStopsBoth) {
  const auto mailbox = hangingMailbox(2);
  watchAtAndTick(mailbox->port());
  workflow->sendSubmission();
  ASSERT_TRUE(window.waitForResultsLists(1, 20s));
  workflow->sendSubmission();
  ASSERT_TRUE(window.waitForResultsLists(2, 20s));
  const auto lists = window.resultsLists();
  EXPECT_NE(lists[0].id, lists[1].id);
  const auto started = std::chrono::steady_clock::now();
  workflow->stopWatches();
  workflow->waitForWorkers();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "not the reply time-out";
  for (const auto& list : window.resultsLists()) {
    ASSERT_TRUE(list.end);
    EXPECT_EQ(list.end->kind, WatchKind::stopped);
  }
}

}  // namespace
}  // namespace vusk::workflow
