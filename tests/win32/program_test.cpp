// The whole native program in this process: start-up with the background
// log-in, the failed log-in, and closing, also while the server keeps the
// program waiting.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "support/scripted_peer.h"
#include "support/temp_folder.h"
#include "win32/program.h"
#include "win32/wide_text.h"
#include "window_test_support.h"

namespace vusk::win32 {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using test::PeerScript;
using test::ScriptedPeer;

int countOf(const std::vector<std::string>& lines, std::string_view verb) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return std::string_view(line).substr(0, verb.size()) == verb;
  }));
}

PeerScript greeted() {
  return PeerScript().send("220 peer ready\r\n").expect("EHLO ", "250-peer\r\n250 AUTH LOGIN PLAIN\r\n");
}

PeerScript loggedIn() {
  return greeted()
      .expect("AUTH LOGIN", "334 VXNlcm5hbWU6\r\n")
      .expect("", "334 UGFzc3dvcmQ6\r\n")
      .expect("", "235 welcome\r\n");
}

PeerScript refusedLogIn() {
  return greeted()
      .expect("AUTH LOGIN", "334 VXNlcm5hbWU6\r\n")
      .expect("", "334 UGFzc3dvcmQ6\r\n")
      .expect("", "535 5.7.8 not you\r\n")
      .expect("QUIT", "221 bye\r\n");
}

class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() {
    settings.host = "127.0.0.1";
    settings.tls.mode = mail::TlsMode::none;
    settings.mailbox = "submitter@vusk.test";
    settings.password = "program-test-password";
    for (int row = 1; row <= workflow::kVendorCount; ++row)
      settings.vendorMailboxes[static_cast<std::size_t>(row - 1)] = "vendor" + std::to_string(row) + "@vendor.test";
    // Left by something else; every close removes it.
    std::ofstream(skinh()) << "skin";
  }

  std::filesystem::path skinh() const { return programDir.path() / "skinh.she"; }

  // Runs the program with `user` acting on another thread, as a user at the
  // screen does; a program still running after 30 s is closed so the test
  // cannot hang.
  int runWith(Program& program, std::function<void(HWND window)> user) {
    const HWND window = program.window().handle();
    std::atomic<bool> ended{false};
    std::thread userThread([&] {
      user(window);
      for (int waited = 0; waited < 3000 && !ended; ++waited) std::this_thread::sleep_for(10ms);
      if (!ended) {
        ADD_FAILURE() << "the program was still running after 30 s";
        PostMessageW(window, WM_CLOSE, 0, 0);
      }
    });
    const int exitCode = program.run();
    ended = true;
    userThread.join();
    return exitCode;
  }

  static bool waitForIndicator(HWND indicator, const char* caption) {
    for (int waited = 0; waited < 1000; ++waited) {
      if (toUtf8(textOf(indicator)) == caption) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  test::TempFolder programDir;
  settings::Settings settings;
};

TEST_F(ProgramTest, FailedLogInShowsTheFailureThenEndsWithoutTheCloseSequence) {
  ScriptedPeer peer;
  peer.addConnection(refusedLogIn());
  settings.port = peer.port();
  Program program(settings, programDir.path());
  const HWND indicator = program.window().connectionIndicator();

  FoundBox box;
  std::string captionWhenShown;
  bool tickedWhenShown = true;
  bool windowUsable = false;
  const int exitCode = runWith(program, [&](HWND window) {
    box = waitForBox();
    if (!box.box) return;
    captionWhenShown = toUtf8(textOf(indicator));
    tickedWhenShown = SendMessageW(indicator, BM_GETCHECK, 0, 0) == BST_CHECKED;
    windowUsable = IsWindowEnabled(window);
    answerBox(box.box, IDOK);
  });

  EXPECT_EQ(exitCode, 0);
  ASSERT_NE(box.box, nullptr);
  EXPECT_EQ(toUtf8(box.text), "连接服务器失败！");
  EXPECT_FALSE(box.hasCancel);
  EXPECT_FALSE(box.hasIcon);
  EXPECT_EQ(captionWhenShown, "连接vusk样本提交体系失败");
  EXPECT_FALSE(tickedWhenShown);
  EXPECT_TRUE(windowUsable) << "the failure message blocks only the connect worker";
  EXPECT_TRUE(std::filesystem::exists(skinh())) << "the close query does not run on this way out";
  EXPECT_TRUE(peer.waitUntilScriptsEnded(1));
  EXPECT_EQ(countOf(peer.lines(0), "QUIT"), 1) << "only the log-in's own closing QUIT";
  EXPECT_TRUE(peer.problems().empty());
}

TEST_F(ProgramTest, SuccessfulLogInThenCloseSaysQuitOnceAndRemovesSkinh) {
  ScriptedPeer peer;
  peer.addConnection(loggedIn().expect("QUIT", "221 bye\r\n"));
  settings.port = peer.port();
  Program program(settings, programDir.path());
  const HWND indicator = program.window().connectionIndicator();

  bool ticked = false;
  const int exitCode = runWith(program, [&](HWND window) {
    if (!waitForIndicator(indicator, "成功连接vusk样本提交体系")) return;
    ticked = SendMessageW(indicator, BM_GETCHECK, 0, 0) == BST_CHECKED;
    PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 1);  // Esc closes, as the close button does
  });

  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(ticked);
  EXPECT_FALSE(std::filesystem::exists(skinh()));
  EXPECT_TRUE(peer.waitUntilScriptsEnded(1));
  EXPECT_EQ(countOf(peer.lines(0), "QUIT"), 1);
  EXPECT_TRUE(peer.problems().empty());
}

TEST_F(ProgramTest, ClosingWhileTheServerKeepsTheLogInWaitingEndsWithinASecond) {
  ScriptedPeer peer(30s);
  peer.addConnection(PeerScript().send("220 peer ready\r\n").silence(20s));
  settings.port = peer.port();
  settings.replyTimeoutMs = 15000;
  Program program(settings, programDir.path());
  const HWND indicator = program.window().connectionIndicator();

  std::chrono::steady_clock::time_point closedAt;
  const int exitCode = runWith(program, [&](HWND window) {
    if (!waitForIndicator(indicator, "连接服务器中..")) return;
    std::this_thread::sleep_for(300ms);  // the log-in is waiting for the EHLO reply
    closedAt = std::chrono::steady_clock::now();
    PostMessageW(window, WM_CLOSE, 0, 0);
  });
  const auto closing = std::chrono::steady_clock::now() - closedAt;

  EXPECT_EQ(exitCode, 0);
  EXPECT_LT(closing, 1s);
  EXPECT_FALSE(std::filesystem::exists(skinh()));
}

}  // namespace
}  // namespace vusk::win32
