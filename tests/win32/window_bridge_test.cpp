// The workflow's view of the real window: calls from worker threads, the
// message boxes of the window and of a worker, the clipboard, texts across
// the GB18030 border, and closing.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "win32/main_window.h"
#include "win32/program_settings.h"
#include "win32/wide_text.h"
#include "win32/window_bridge.h"
#include "wording/describe.h"
#include "window_test_support.h"
#include "support/temp_folder.h"

namespace vusk::win32 {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using workflow::Message;

// Compared with replyAddressText, which hands the window's text back in these GB18030 bytes rather
// than in UTF-16.
const std::string kReplyGbk = "\xbb\xd8\xd6\xb4@\xc0\xfd\xd7\xd3.cn";  // 回执@例子.cn

// Each test gets a fresh window at 96 DPI, made and shown on the test's thread, which is thus the
// window's thread, and a bridge over it.
class WindowBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.show();
    pumpMessages(window);
  }

  // Runs `work` on a worker thread while this (the window's) thread keeps
  // serving messages, and returns its result.
  template <typename Work>
  auto onWorker(Work work) -> decltype(work()) {
    // A real thread is forced; the pumping below is what lets calls that need the window's thread
    // be served while the worker waits on them.
    auto result = std::async(std::launch::async, work);
    EXPECT_TRUE(pumpUntil(window, [&] { return result.wait_for(0s) == std::future_status::ready; }));
    return result.get();
  }

  MainWindow window{DpiScale(96)};
  WindowBridge bridge{window};
};

TEST_F(WindowBridgeTest, WorkerCallsRunOnTheWindowThreadAndAreDoneWhenTheyReturn) {
  // Set straight on the window in UTF-16, so the bridge must convert it on the way out.
  SetWindowTextW(window.replyAddressEdit(), L"回执@例子.cn");
  const DWORD windowThread = GetCurrentThreadId();
  const auto [statusSeen, reply, ticked, indicator] = onWorker([&] {
    bridge.setVendorTicked(3, true);
    bridge.showStatus(workflow::Status::sending);
    bridge.showIndicator(workflow::Indicator::connected);
    // Each change is complete when the call returns: a read right after sees it.
    return std::make_tuple(textOf(window.statusLabel().handle()), bridge.replyAddressText(), bridge.isVendorTicked(3),
                           textOf(window.connectionIndicator()));
  });
  // The label belongs to the test's thread, so the worker's changes had to be carried over to it.
  EXPECT_EQ(GetWindowThreadProcessId(window.statusLabel().handle(), nullptr), windowThread);
  EXPECT_EQ(toUtf8(statusSeen), "发送邮件中..");
  EXPECT_EQ(reply, kReplyGbk);
  EXPECT_TRUE(ticked);
  EXPECT_EQ(toUtf8(indicator), "成功连接vusk样本提交体系");
  // Ticked for the connected state, yet kept disabled so the user cannot change it.
  EXPECT_EQ(SendMessageW(window.connectionIndicator(), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_FALSE(IsWindowEnabled(window.connectionIndicator())) << "it stays greyed";
}

TEST_F(WindowBridgeTest, TextsCrossBetweenGb18030AndTheWindow) {
  // GB18030 keeps ASCII as single bytes, so only the Chinese words change; the space, the ASCII
  // word and CR LF pass through as they are.
  SetWindowTextW(window.extraMessageEdit(), L"第一行\r\n second");
  EXPECT_EQ(bridge.extraMessageText(), "\xb5\xda\xd2\xbb\xd0\xd0\r\n second") << "mail lines end in CR LF";
  const std::string path = "C:\\样本\\病毒 (1).zip";  // the core's paths are UTF-8
  // UTF-8 goes in and comes back out unchanged, though the label holds UTF-16.
  bridge.setPathText(path);
  EXPECT_EQ(toUtf8(textOf(window.pathLabel())), path);
  EXPECT_EQ(bridge.pathText(), path);
}

TEST_F(WindowBridgeTest, AWorkersBoxLeavesTheWindowUsableAndGivesTheAnswer) {
  // Both rounds share one window, so vendor box 1 carries its tick from the first round into the
  // second.
  for (const int button : {IDOK, IDCANCEL}) {
    SCOPED_TRACE(button);
    // showMessage blocks until the box is answered, so it needs its own thread.
    auto answer = std::async(std::launch::async, [&] { return bridge.showMessage(Message{Message::Kind::confirmNoReplyAddress}); });
    // The overload that keeps this thread pumping while it searches.
    const FoundBox box = waitForBox(window);
    ASSERT_NE(box.box, nullptr);
    EXPECT_EQ(GetWindow(box.box, GW_OWNER), nullptr) << "no owner";
    EXPECT_FALSE(box.hasIcon);
    EXPECT_TRUE(box.hasCancel);
    EXPECT_NE(toUtf8(box.text).find("回复地址"), std::string::npos) << toUtf8(box.text);
    EXPECT_TRUE(IsWindowEnabled(window.handle())) << "the window stays usable";
    // And it does serve the user meanwhile.
    SendMessageW(window.vendorBox(1), BM_CLICK, 0, 0);
    // The first round ticks the unticked box; the second clicks it again and unticks it, so it is
    // ticked only when the button is IDOK.
    EXPECT_EQ(SendMessageW(window.vendorBox(1), BM_GETCHECK, 0, 0) == BST_CHECKED, button == IDOK);
    answerBox(box.box, button);
    ASSERT_TRUE(pumpUntil(window, [&] { return answer.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(answer.get(), button == IDOK);
  }
}

// Here showMessage runs on the window's thread itself, so only a plain thread can find and answer
// the box.
TEST_F(WindowBridgeTest, TheWindowsOwnBoxBlocksTheWindowUntilAnswered) {
  std::atomic<bool> windowEnabledMeanwhile{true};
  FoundBox seen;
  std::thread user([&] {
    seen = waitForBox();
    if (!seen.box) {
      bridge.beginClosing();  // the box never showed: let the test thread go
      return;
    }
    // Read while the box is still up, before it is answered.
    windowEnabledMeanwhile = IsWindowEnabled(window.handle()) != 0;
    answerBox(seen.box, IDOK);
  });
  const bool answer = bridge.showMessage(Message{Message::Kind::chooseVendors});
  user.join();
  ASSERT_NE(seen.box, nullptr);
  EXPECT_TRUE(answer);
  EXPECT_FALSE(windowEnabledMeanwhile) << "modal to the window's thread";
  EXPECT_FALSE(seen.hasCancel);
  EXPECT_FALSE(seen.hasIcon);
  EXPECT_EQ(GetWindow(seen.box, GW_OWNER), nullptr);
  EXPECT_EQ(toUtf8(seen.text), "请选定上报厂商");
  EXPECT_TRUE(IsWindowEnabled(window.handle()));
}

TEST_F(WindowBridgeTest, ClosingLetsGoOfWorkersWaitingOnTheWindow) {
  auto boxAnswer = std::async(std::launch::async, [&] { return bridge.showMessage(Message{Message::Kind::copySucceeded}); });
  const FoundBox box = waitForBox(window);
  ASSERT_NE(box.box, nullptr);
  // A worker blocked on a window call that the window's thread never serves.
  auto read = std::async(std::launch::async, [&] { return bridge.replyAddressText(); });
  // Gives the read time to be waiting before closing starts; otherwise it could begin after
  // closing and test the later-call path instead.
  std::this_thread::sleep_for(50ms);
  // Called on the window's thread, which has served neither worker meanwhile.
  bridge.beginClosing();
  ASSERT_EQ(boxAnswer.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(boxAnswer.get()) << "a box closed by the window going answers Cancel";
  ASSERT_EQ(read.wait_for(10s), std::future_status::ready);
  // A read cut short by closing gives an empty string.
  EXPECT_EQ(read.get(), "");
  // Later calls return at once.
  auto later = std::async(std::launch::async, [&] { return bridge.showMessage(Message{Message::Kind::copyFailed}); });
  ASSERT_EQ(later.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(later.get());
}

TEST_F(WindowBridgeTest, TheStatusLabelFillsWithASendsProgressUntilTheNextStatus) {
  onWorker([&] {
    // One of four parts done; the status call that follows must clear that fill.
    bridge.showSendProgress({1, 4});
    bridge.showStatus(workflow::Status::sending);  // waits: the progress posted before it has run
    return 0;
  });
  EXPECT_FALSE(window.statusLabel().progress()) << "a status text clears the fill";
  onWorker([&] {
    bridge.showSendProgress({3, 4});
    // A read from the window, so the worker returns only after a trip through the window's thread,
    // which the test relies on to have run the posted progress.
    return bridge.isSampleSelected();
  });
  ASSERT_TRUE(window.statusLabel().progress());
  // {3, 4} fills three quarters: 3 / 4 = 0.75.
  EXPECT_DOUBLE_EQ(*window.statusLabel().progress(), 0.75);
}

TEST_F(WindowBridgeTest, AVendorBoxIsDrawnAsTheKindMakesItWithItsTooltipInTheWindowsText) {
  using vendors::Confidence;
  using vendors::SubmissionKind;
  using workflow::VendorBoxState;
  const VendorBoxState cases[] = {
      // No mail for the kind, a web form instead: greyed, the form named.
      {14, SubmissionKind::falsePositive, "", "https://opentip.kaspersky.com", Confidence::high, false},
      // A weak mailbox and a web form: enabled, three lines.
      {12, SubmissionKind::sample, "kefu@360.cn", "https://sampleup.sd.360.cn", Confidence::low, false},
      // The settings' mailbox, no web form.
      {4, SubmissionKind::sample, "lab@example.test", "", Confidence::high, true},
  };
  for (const VendorBoxState& state : cases) {
    SCOPED_TRACE(state.row);
    bridge.showVendorBox(state);
    const HWND box = window.vendorBox(state.row);
    // Whether the box is enabled comes from the state, not from the test.
    EXPECT_EQ(IsWindowEnabled(box) != 0, state.enabled());
    wchar_t text[1024]{};
    TTTOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = window.handle();
    tool.uId = MainWindow::vendorToolId(state.row);
    tool.lpszText = text;
    // Read through the window's handle and the row's tool id, the tool that shows while a box is
    // greyed.
    SendMessageW(window.vendorTooltips(), TTM_GETTEXTW, 1024, reinterpret_cast<LPARAM>(&tool));
    // GBK turned into the window's UTF-16, line breaks and all.
    EXPECT_EQ(std::wstring(text), fromGb18030(wording::describe(state)));
  }
}

// Reads the narrow text on the clipboard; "(not opened)" differs from an empty clipboard, so a
// failed open cannot pass as one.
std::string clipboardText() {
  std::string text;
  if (!OpenClipboard(nullptr)) return "(not opened)";
  if (HANDLE data = GetClipboardData(CF_TEXT)) {
    if (const auto* bytes = static_cast<const char*>(GlobalLock(data))) {
      text = bytes;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

TEST_F(WindowBridgeTest, TheClipboardHoldsExactlyThePasswordOrKeepsItsContentWhenHeldElsewhere) {
  ASSERT_TRUE(bridge.placeOnClipboard("qelmo"));
  // A second placement of the same text must replace the first, not append to it.
  ASSERT_TRUE(bridge.placeOnClipboard("qelmo"));
  EXPECT_EQ(clipboardText(), "qelmo") << "replaced, not extended";

  // Another program holds the clipboard open.
  std::promise<void> opened;
  std::promise<void> release;
  // Keeps the clipboard open from another thread until released, so the bridge's open fails.
  std::thread holder([&] {
    OpenClipboard(nullptr);
    opened.set_value();
    release.get_future().wait();
    CloseClipboard();
  });
  opened.get_future().wait();
  EXPECT_FALSE(bridge.placeOnClipboard("other"));
  release.set_value();
  holder.join();
  // The failed placement left the earlier content in place.
  EXPECT_EQ(clipboardText(), "qelmo");
}

TEST(ProgramSettingsTest, AFaultyFileIsShownInABoxThatNamesItAndGivesNothing) {
  const test::TempFolder folder;
  // A non-ASCII name, so the box must name the file intact.
  const std::filesystem::path file = folder.path() / L"设置.conf";
  FILE* out = _wfopen(file.c_str(), L"wb");
  ASSERT_NE(out, nullptr);
  // The second line has no equals sign, which makes the file faulty.
  fputs("host = smtp.example.com\nno equals sign here\n", out);
  fclose(out);

  FoundBox seen;
  std::thread user([&] {
    // No pumping overload here, because the loader runs on this thread and the box brings its own
    // message loop.
    seen = waitForBox();
    if (seen.box) answerBox(seen.box, IDOK);
  });
  const auto settings = loadProgramSettings(file, folder.path());
  user.join();
  EXPECT_FALSE(settings);
  ASSERT_NE(seen.box, nullptr);
  const std::string text = toUtf8(seen.text);
  EXPECT_NE(text.find("设置文件无法使用"), std::string::npos) << text;
  EXPECT_NE(text.find("设置.conf"), std::string::npos) << "names the file: " << text;
}

}  // namespace
}  // namespace vusk::win32
