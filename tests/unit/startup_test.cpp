// Start-up and shut-down over a screenless window: the background log-in,
// what the indicator and the message box say, the end of the event loop
// after a failed log-in, the close query and QUIT.
#include "workflow/startup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "mail/reason_texts.h"
#include "protocol/peer_scripts.h"
#include "support/fake_window_port.h"
#include "support/program_session.h"
#include "support/scripted_peer.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"
#include "workflow/workflow.h"
#include "workflow/workflow_texts.h"

namespace vusk::workflow {
namespace {

using namespace std::chrono_literals;
using test::logInAnswered;
using test::PeerScript;
using test::ScriptedPeer;

// Each test gets a scripted peer, settings aimed at that peer's port, a fresh program folder, a
// fake window and a connection. Members are destroyed in reverse order of declaration, so the peer
// outlives the connection and the window.
class StartupTest : public ::testing::Test {
 protected:
  StartupTest() {
    settings.port = peer.port();
    // The file skinh.she is written with content of its own before any test runs. The tests then
    // check whether it survives: the failed log-in leaves it in place, and the close query removes
    // it.
    std::ofstream(programDir.path() / "skinh.she") << "left by something else";
  }

  // Waits until the log-in has ended.
  std::optional<mail::SmtpOutcome> waitForLogIn(Startup& startup) {
    // The return value of waitUntil is ignored, and the outcome is read afterwards instead. If 10
    // s pass without a log-in result, this returns nullopt, and the callers' ASSERT_TRUE catches
    // that.
    test::waitUntil([&] { return startup.loginOutcome().has_value(); }, 10s);
    return startup.loginOutcome();
  }

  ScriptedPeer peer;
  settings::Settings settings = test::programSettings();
  test::TempFolder programDir{"vusk-startup"};
  test::FakeWindowPort window;
  mail::SmtpConnection connection;
};

TEST_F(StartupTest, FailedLogInSaysSoAndEndsTheLoopWithoutQuit) {
  // The peer refuses the log-in with 535 and then expects the log-in's own QUIT, which it answers
  // with 221.
  peer.addConnection(logInAnswered("535 5.7.8 not you\r\n").expect("QUIT", "221 bye\r\n"));
  // The empty callback means there are no workers to join on shut-down.
  Startup startup(window, connection, settings, programDir.path(), {});
  startup.startConnecting();
  const auto outcome = waitForLogIn(startup);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->kind, mail::SmtpOutcome::Kind::loginRefused);
  ASSERT_TRUE(window.waitForEvents(3));
  // The event loop's end arrives after the window events, so the test polls for it for up to 1 s
  // before shutting down.
  test::waitUntil([&] { return window.eventLoopEnds() != 0; }, 1s);
  startup.shutDown();

  EXPECT_EQ(window.indicatorTexts(),
            (std::vector{std::string(texts::kConnecting), std::string(texts::kConnectFailed)}));
  EXPECT_FALSE(window.indicatorTicked());
  // The box says why: the server's own words after the log-in's text.
  std::string refused(mail::reasons::kLoginServerFailed);
  // The reason text carries a "%s" for the host; here it is filled with settings.host, as the
  // message box shows it.
  refused.replace(refused.find("%s"), 2, settings.host);
  EXPECT_EQ(window.messages(),
            std::vector{std::string(texts::kConnectFailedMessage) + "\n" + refused + " 535 5.7.8 not you"});
  EXPECT_EQ(window.eventLoopEnds(), 1);
  EXPECT_TRUE(std::filesystem::exists(programDir.path() / "skinh.she")) << "no close query on this way out";
  ASSERT_TRUE(peer.waitUntilScriptsEnded(1));
  // Exactly one QUIT line shows that shutDown sent no second QUIT after the failed log-in.
  EXPECT_EQ(test::linesStartingWith(peer.lines(0), "QUIT"), 1u) << "only the log-in's own closing QUIT";
}

TEST_F(StartupTest, SuccessfulLogInTicksTheIndicatorAndTheCloseSaysQuit) {
  peer.addConnection(logInAnswered("235 welcome\r\n").expect("QUIT", "221 bye\r\n"));
  bool workersJoined = false;
  Startup startup(window, connection, settings, programDir.path(), [&] { workersJoined = true; });
  startup.startConnecting();
  const auto outcome = waitForLogIn(startup);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->succeeded());
  ASSERT_TRUE(window.waitForEvents(2));

  // On a successful log-in, the close query agrees to close and removes skinh.she.
  EXPECT_TRUE(startup.queryClose());
  EXPECT_FALSE(std::filesystem::exists(programDir.path() / "skinh.she"));
  startup.shutDown();

  EXPECT_EQ(window.indicatorTexts(), (std::vector{std::string(texts::kConnecting), std::string(texts::kConnected)}));
  EXPECT_TRUE(window.indicatorTicked());
  EXPECT_TRUE(window.messages().empty());
  // On this path nothing ends the event loop; the close is reported through closing() instead.
  EXPECT_EQ(window.eventLoopEnds(), 0);
  EXPECT_TRUE(window.closing());
  EXPECT_TRUE(workersJoined);
  ASSERT_TRUE(peer.waitUntilScriptsEnded(1));
  EXPECT_EQ(test::linesStartingWith(peer.lines(0), "QUIT"), 1u);
  EXPECT_TRUE(peer.problems().empty()) << testing::PrintToString(peer.problems());
}

TEST_F(StartupTest, ClosingWhileTheLogInWaitsForASilentServerCutsItOff) {
  // After the greeting the peer stays silent for 30 s, and the reply time-out is also 30 s, so
  // only shutDown can end the log-in's wait.
  peer.addConnection(PeerScript().send("220 peer ready\r\n").silence(30s));
  settings.replyTimeoutMs = 30000;
  Startup startup(window, connection, settings, programDir.path(), {});
  startup.startConnecting();
  // The test waits for the accepted connection so that shutDown meets a log-in that is still under
  // way.
  test::waitUntil([&] { return peer.connectionCount() != 0; }, 10s);
  ASSERT_EQ(peer.connectionCount(), 1u);
  const auto start = std::chrono::steady_clock::now();
  startup.shutDown();
  // Far below the reply time-out: the close does not wait the server out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(window.eventLoopEnds(), 0) << "a log-in cut off by the close is no failed log-in to report";
}

// A server that scans the message may stay silent for minutes before it
// answers; a close meanwhile does not wait for it.
TEST_F(StartupTest, ClosingWhileTheServerChecksTheMessageEndsWithinASecond) {
  // The log-in succeeds, then the peer takes the message up to its final dot and stays silent for
  // 30 s.
  peer.addConnection(
      logInAnswered("235 welcome\r\n").append(mail::protocol::messageUpToTheFinalDot()).silence(30s));
  settings.replyTimeoutMs = 300;
  settings.vendorOverrides.sample[0] = "vendor1@av.test";
  Workflow workflow(window, connection, WorkflowSettings::of(settings));
  // The join callback waits for the workflow's workers, so shutDown returns only after the sending
  // worker has ended. The 1 s bound below therefore covers cutting off that worker's final wait.
  Startup startup(window, connection, settings, programDir.path(), [&] { workflow.waitForWorkers(); });
  startup.startConnecting();
  ASSERT_TRUE(waitForLogIn(startup).value_or(mail::SmtpOutcome::of(mail::SmtpOutcome::Kind::notConnected)));
  const auto sample = programDir.path() / "sample.zip";
  std::ofstream(sample) << "sample";
  window.setPath(sample.string());
  window.typeReplyAddress("analyst@user.test");
  window.clickVendorBox(1);
  workflow.toggleVendor(1);
  std::atomic<bool> allWritten = false;
  // The flag is set once written equals total, that is once the whole message has been handed
  // over. It is atomic because the polling loop below reads it.
  connection.setProgressCallback([&](std::uint64_t written, std::uint64_t total) { allWritten = written == total; });
  workflow.sendSubmission();
  ASSERT_TRUE(test::waitUntil([&] { return allWritten.load(); }, 10s)) << testing::PrintToString(window.messages()) << testing::PrintToString(peer.problems());
  std::this_thread::sleep_for(500ms);  // longer than the reply time-out: the final wait is its own

  const auto start = std::chrono::steady_clock::now();
  startup.shutDown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  const auto shown = window.shownMessages();
  ASSERT_FALSE(shown.empty());
  // The last message shown must be the send result, and since the server never answered it must
  // not report success.
  EXPECT_EQ(shown.back().kind, Message::Kind::sendResult);
  EXPECT_FALSE(shown.back().send.succeeded()) << "no answer came, so nothing was sent";
}

}  // namespace
}  // namespace vusk::workflow
