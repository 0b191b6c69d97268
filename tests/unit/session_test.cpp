// The session a window front end makes: its handlers reach the workflow, a
// send's progress reaches the window as a share, and shut-down says QUIT.
#include "workflow/session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "protocol/peer_scripts.h"
#include "support/fake_window_port.h"
#include "support/program_session.h"
#include "support/scripted_peer.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"
#include "workflow/workflow_texts.h"

namespace vusk::workflow {
namespace {

using namespace std::chrono_literals;

TEST(SessionTest, SendReportsProgressAsSharesAndTheServersAnswer) {
  test::ScriptedPeer peer;
  peer.addConnection(test::programLoggedIn().append(mail::protocol::acceptedMessage()).append(mail::protocol::quitExchange()));
  settings::Settings settings = test::programSettings();
  settings.port = peer.port();
  test::TempFolder programDir{"vusk-session"};
  const auto sample = programDir.path() / "sample.zip";
  std::ofstream(sample) << std::string(100000, 'x');

  test::FakeWindowPort window;
  {
    Session session(window, settings, programDir.path());
    session.startConnecting();
    ASSERT_TRUE(test::waitUntil([&] { return window.indicatorTicked(); }, 10s));
    window.scriptFileDialog(sample.string());
    session.browseForFile();
    window.clickVendorBox(3);
    session.toggleVendor(3);
    window.typeReplyAddress("analyst@user.test");
    session.sendSubmission();
    ASSERT_TRUE(test::waitUntil(
        [&] {
          const auto statuses = window.statuses();
          return !statuses.empty() && statuses.back() == texts::kSendSucceeded;
        },
        10s))
        << testing::PrintToString(window.messages()) << testing::PrintToString(peer.problems());
    session.shutDown();
  }
  const auto reports = window.progressReports();
  ASSERT_FALSE(reports.empty());
  for (const SendProgress& report : reports) {
    EXPECT_LE(report.written, report.total);
    EXPECT_EQ(report.share(), static_cast<double>(report.written) / static_cast<double>(report.total));
  }
  EXPECT_EQ(reports.back().written, reports.back().total) << "the whole message was written";
  EXPECT_EQ(reports.back().percent(), 100);
  EXPECT_TRUE(peer.problems().empty()) << testing::PrintToString(peer.problems());
}

TEST(SendProgressTest, ShareAndPercent) {
  struct Case {
    SendProgress progress;
    double share;
    int percent;
  };
  const Case cases[] = {
      {{0, 1000}, 0.0, 0}, {{250, 1000}, 0.25, 25}, {{999, 1000}, 0.999, 99}, {{1000, 1000}, 1.0, 100},
      {{0, 0}, 1.0, 100},  // nothing to write is all written
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(c.progress.share(), c.share) << c.progress.written << "/" << c.progress.total;
    EXPECT_EQ(c.progress.percent(), c.percent) << c.progress.written << "/" << c.progress.total;
  }
}

}  // namespace
}  // namespace vusk::workflow
