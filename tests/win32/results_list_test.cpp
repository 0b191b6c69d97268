// The results lists of the native window: what the send worker opens after
// a sent submission, each a window of its own beside the main window; the
// verdicts and the watch's end shown in it from another thread; closing it
// by the mouse and the keyboard, which ends its watch; and the main
// window's close, which takes every list along.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "../faults/peer_certificates.h"
#include "mail/net/socket_platform.h"
#include "reports_seen.h"
#include "results_windows.h"
#include "support/encrypted_sample.h"
#include "support/peer_socket.h"
#include "support/program_session.h"
#include "support/scripted_peer.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"
#include "win32/main_window.h"
#include "win32/program.h"
#include "win32/wide_text.h"
#include "win32/window_bridge.h"
#include "wording/describe.h"
#include "window_test_support.h"

namespace vusk::win32 {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using tracking::Verdict;
using tracking::VendorVerdict;
using WatchKind = mail::imap::WatchOutcome::Kind;

const std::wstring kTitle = L"提交结果";
const std::vector<std::wstring> kCaptions{L"厂商", L"邮箱", L"结果"};
const std::wstring kWatching = L"正在查看收件箱中的回执，最多15分钟…";

// A loopback port where nothing listens: a connection is refused at once.
int closedPort() {
  const auto listener = test::peer::listenOnLoopback(0);
  mail::net::closeSocket(listener.socket);
  return listener.port;
}

// An IMAP server that greets over TLS and then never answers, once for
// each of `watches`.
std::unique_ptr<test::ScriptedPeer> hangingMailbox(int watches) {
  test::PeerOptions options;
  options.stepTimeout = 60s;
  options.certificate = faults::peerCertificates().server;
  auto peer = std::make_unique<test::ScriptedPeer>(options);
  for (int i = 0; i < watches; ++i)
    peer->addConnection(test::PeerScript().startTls().send("* OK ready\r\n").stall(60s));
  return peer;
}

int columnWidth(HWND list, int column) {
  return static_cast<int>(SendMessageW(tableOf(list), LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
}

// The list's line, once it says `text`: false after 10 s.
bool waitForLine(HWND list, const std::wstring& text) {
  return test::waitUntil([&] { return textOf(lineOf(list)) == text; }, 10s);
}

void sendInput(std::vector<INPUT> inputs) {
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

INPUT keyInput(WORD key, DWORD flags = 0) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.dwFlags = flags;
  return input;
}

// Keys pressed together, as the system's input: held in order, let go in
// the reverse order.
void pressKeys(std::initializer_list<WORD> keys) {
  std::vector<INPUT> inputs;
  for (const WORD key : keys) inputs.push_back(keyInput(key));
  for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) inputs.push_back(keyInput(*key, KEYEVENTF_KEYUP));
  sendInput(inputs);
}

// Makes `window` the foreground window, as a click on it would; false when
// it did not become it within 5 s.
bool bringToFront(HWND window) {
  SetForegroundWindow(window);
  return test::waitUntil([&] { return GetForegroundWindow() == window; }, 5s);
}

// A point on `window`'s close box in screen coordinates, as the window
// itself tells it (WM_NCHITTEST), or nothing.
std::optional<POINT> closeBoxOf(HWND window) {
  RECT frame{};
  GetWindowRect(window, &frame);
  for (LONG y = frame.top; y < frame.top + 64; y += 2)
    for (LONG x = frame.right - 1; x > frame.right - 128; x -= 2)
      if (SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTCLOSE) return POINT{x - 4, y + 4};
  return std::nullopt;
}

// The left mouse button pressed and let go at `point`, as the system's input.
void clickAt(POINT point) {
  SetCursorPos(point.x, point.y);
  INPUT down{};
  down.type = INPUT_MOUSE;
  down.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  INPUT up = down;
  up.mi.dwFlags = MOUSEEVENTF_LEFTUP;
  sendInput({down, up});
}

// The whole program, with a port in front of its window that sees what the
// core reports of its lists; the account on a scripted SMTP peer that logs
// in and takes every mail.
class ResultsListProgramTest : public ::testing::Test {
 protected:
  ResultsListProgramTest() {
    smtp.addConnection(test::programLoggedIn().serveTransactions());
    settings.port = smtp.port();
    settings.tls.caFile = faults::peerCertificates().authority.string();
    std::ofstream(sample, std::ios::binary) << test::kEncryptedSampleZip;
  }

  // The program, its lists' mailbox watched at `imapPort` of the SMTP host
  // (as the settings file names it when it names no IMAP host).
  Program& programWatchingAt(int imapPort) {
    settings.imapHost = settings.host;
    settings.imapPort = imapPort;
    program.emplace(settings, programDir.path(),
                    [this](WindowBridge& bridge) -> workflow::WindowPort& { return seen.emplace(bridge); });
    return *program;
  }

  bool waitForLogIn() {
    const HWND indicator = program->window().connectionIndicator();
    return test::waitUntil([&] { return toUtf8(textOf(indicator)) == "成功连接vusk样本提交体系"; }, 10s);
  }

  // Ticks `rows` and chooses the sample, as the user does (another thread).
  bool prepareSubmission(std::initializer_list<int> rows) {
    MainWindow& window = program->window();
    for (const int row : rows) SendMessageW(window.vendorBox(row), BM_CLICK, 0, 0);
    SetWindowTextW(window.replyAddressEdit(), L"me@example.test");
    return chooseFile(window, sample);
  }

  // Presses Send and answers the result with OK; the result's text, empty
  // when no box showed.
  std::wstring sendAndAnswer() {
    PostMessageW(program->window().control("按钮2"), BM_CLICK, 0, 0);
    const FoundBox result = waitForBox(20s);
    if (!result.box) return {};
    answerBox(result.box, IDOK);
    return result.text;
  }

  // The one list window open once the core has opened its `count`th list.
  HWND waitForListWindow(std::size_t count) {
    if (!seen->waitForLists(count, 20s)) return nullptr;
    return waitForOneResultsWindow(10s);
  }

  test::ScriptedPeer smtp;
  test::TempFolder programDir;
  const std::filesystem::path sample = programDir.path() / L"样本.zip";
  settings::Settings settings = test::programSettings();
  // Made before the program and gone after it.
  std::optional<testing::ReportsSeen> seen;
  std::optional<Program> program;
};

TEST_F(ResultsListProgramTest, TheListOpensOnceTheResultIsAnsweredWithEveryVendorWaitingThenSaysWhyItEnded) {
  Program& running = programWatchingAt(closedPort());
  std::size_t listsWhileBoxUp = 99;
  std::wstring result;
  HWND list = nullptr;
  ListShown shown;
  std::optional<mail::imap::WatchOutcome> end;
  HWND owner = nullptr;
  bool mainWindowUsable = false;
  const int exitCode = runWith(running, [&](HWND window) {
    if (!waitForLogIn() || !prepareSubmission({1, 3})) return;
    PostMessageW(running.window().control("按钮2"), BM_CLICK, 0, 0);
    const FoundBox box = waitForBox(20s);
    if (!box.box) return;
    result = box.text;
    listsWhileBoxUp = resultsWindows().size();
    answerBox(box.box, IDOK);
    list = waitForListWindow(1);
    if (!list || !seen->waitForWatchEnd(seen->listsOpened().front(), 20s)) return;
    end = seen->watchEnd(seen->listsOpened().front());
    waitForLine(list, fromGb18030(wording::describe(*end)));
    shown = shownIn(list);
    owner = GetWindow(list, GW_OWNER);
    mainWindowUsable = IsWindowEnabled(window) && IsWindowVisible(window);
    PostMessageW(window, WM_CLOSE, 0, 0);
  });

  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(toUtf8(result), "发送成功") << "the send stands";
  EXPECT_EQ(listsWhileBoxUp, 0u) << "the list opens after the result is answered";
  ASSERT_NE(list, nullptr) << "no list opened";
  EXPECT_EQ(shown.title, kTitle);
  EXPECT_EQ(shown.captions, kCaptions);
  EXPECT_EQ(shown.rows, (std::vector<Cells>{{L"趋势科技", L"vendor1@vendor.test", L"等待回音"},
                                            {L"迈克菲(McAfee)", L"vendor3@vendor.test", L"等待回音"}}));
  ASSERT_TRUE(end);
  EXPECT_EQ(end->kind, WatchKind::connectFailed);
  EXPECT_EQ(end->host, "127.0.0.1");
  const std::wstring prefix = L"无法连接收件服务器(IMAP) 127.0.0.1";
  EXPECT_EQ(shown.line.substr(0, prefix.size()), prefix) << toUtf8(shown.line);
  EXPECT_EQ(shown.line, fromGb18030(wording::describe(*end)));
  EXPECT_EQ(owner, nullptr) << "no owner keeps it above the main window";
  EXPECT_TRUE(mainWindowUsable);
  EXPECT_FALSE(IsWindow(list)) << "the list goes with the main window";
}

// Each send its own list; closing the main window takes both along and
// ends both watches at once, although the server never answers.
TEST_F(ResultsListProgramTest, TwoSendsGiveTwoListsAndTheMainWindowsCloseTakesBoth) {
  const auto mailbox = hangingMailbox(2);
  Program& running = programWatchingAt(mailbox->port());
  std::vector<HWND> lists;
  std::vector<std::wstring> lines;
  std::chrono::steady_clock::time_point closedAt;
  const int exitCode = runWith(running, [&](HWND window) {
    if (!waitForLogIn() || !prepareSubmission({2})) return;
    for (std::size_t sends = 1; sends <= 2; ++sends) {
      if (sendAndAnswer().empty() || !seen->waitForLists(sends, 20s)) return;
    }
    test::waitUntil([&] { return resultsWindows().size() == 2; }, 10s);
    lists = resultsWindows();
    for (const HWND list : lists) {
      waitForLine(list, kWatching);
      lines.push_back(textOf(lineOf(list)));
    }
    closedAt = std::chrono::steady_clock::now();
    PostMessageW(window, WM_CLOSE, 0, 0);
  });
  const auto closing = std::chrono::steady_clock::now() - closedAt;

  EXPECT_EQ(exitCode, 0);
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_NE(lists[0], lists[1]);
  EXPECT_EQ(lines, (std::vector<std::wstring>{kWatching, kWatching}));
  EXPECT_LT(closing, 10s) << "not the mailbox's reply time-out";
  for (const HWND list : lists) EXPECT_FALSE(IsWindow(list));
  const std::vector<int> ids = seen->listsOpened();
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_NE(ids[0], ids[1]);
  for (const int id : ids) {
    const auto end = seen->watchEnd(id);
    ASSERT_TRUE(end) << "list " << id;
    EXPECT_EQ(end->kind, WatchKind::stopped);
  }
}

// The user closes a list while its mailbox keeps the watch waiting, by the
// close box, by Esc and by Alt+F4, each as the system's input: the list
// goes, its watch stops within seconds, and the main window stays.
TEST_F(ResultsListProgramTest, ClosingAListByMouseOrKeyEndsItsWatch) {
  struct Way {
    const char* name;
    std::function<bool(HWND list)> close;  // false: it could not be done
  };
  const Way ways[] = {
      {"a click on the close box",
       [](HWND list) {
         const auto closeBox = closeBoxOf(list);
         if (!closeBox || !bringToFront(list)) return false;
         clickAt(*closeBox);
         return true;
       }},
      {"Esc",
       [](HWND list) {
         if (!bringToFront(list)) return false;
         pressKeys({VK_ESCAPE});
         return true;
       }},
      {"Alt+F4",
       [](HWND list) {
         if (!bringToFront(list)) return false;
         pressKeys({VK_MENU, VK_F4});
         return true;
       }},
  };
  const auto mailbox = hangingMailbox(static_cast<int>(std::size(ways)));
  Program& running = programWatchingAt(mailbox->port());
  const int exitCode = runWith(running, [&](HWND window) {
    ASSERT_TRUE(waitForLogIn());
    ASSERT_TRUE(prepareSubmission({4}));
    std::size_t sends = 0;
    for (const Way& way : ways) {
      SCOPED_TRACE(way.name);
      ASSERT_FALSE(sendAndAnswer().empty());
      const HWND list = waitForListWindow(++sends);
      ASSERT_NE(list, nullptr);
      const int id = seen->listsOpened().back();
      EXPECT_TRUE(waitForLine(list, kWatching)) << toUtf8(textOf(lineOf(list)));
      const auto closedAt = std::chrono::steady_clock::now();
      ASSERT_TRUE(way.close(list));
      EXPECT_TRUE(test::waitUntil([&] { return !IsWindow(list); }, 5s)) << "the list stayed";
      ASSERT_TRUE(seen->waitForWatchEnd(id, 20s));
      EXPECT_LT(std::chrono::steady_clock::now() - closedAt, 10s) << "not the mailbox's reply time-out";
      EXPECT_EQ(seen->watchEnd(id)->kind, WatchKind::stopped);
      EXPECT_TRUE(IsWindowVisible(window) && IsWindowEnabled(window)) << "the main window stays";
    }
    PostMessageW(window, WM_CLOSE, 0, 0);
  });
  EXPECT_EQ(exitCode, 0);
}

// The bridge on the real window, as the send worker drives it.
class ResultsListBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bridge.resultsLists().setClosedHandler([this](int listId) { closedByUser.push_back(listId); });
    window.show();
    pumpMessages(window);
  }

  // Runs `work` on another thread while this (the window's) thread serves
  // messages, then serves what it posted.
  void onWorker(const std::function<void()>& work) {
    auto done = std::async(std::launch::async, work);
    EXPECT_TRUE(pumpUntil(window, [&] { return done.wait_for(0s) == std::future_status::ready; }));
    done.get();
    pumpMessages(window);
  }

  static std::vector<VendorVerdict> waitingFor(std::initializer_list<int> rows) {
    std::vector<VendorVerdict> verdicts;
    for (const int row : rows) verdicts.push_back({.row = row, .address = "vendor" + std::to_string(row) + "@vendor.test"});
    return verdicts;
  }

  MainWindow window{DpiScale(96)};
  WindowBridge bridge{window};
  std::vector<int> closedByUser;
};

TEST_F(ResultsListBridgeTest, VerdictsFromAnotherThreadChangeTheirOwnRowAndTheEndTheLine) {
  const std::vector<VendorVerdict> verdicts = waitingFor({2, 5, 9});
  VendorVerdict bounced = verdicts[1];
  bounced.verdict = Verdict::bounced;
  bounced.status = "5.1.1";
  bounced.detail = "550 5.1.1 <vendor5@vendor.test>: Recipient address rejected: User unknown";
  VendorVerdict answered = verdicts[2];
  answered.verdict = Verdict::answered;
  answered.detail = "\xbb\xd8\xb8\xb4\xa3\xba\xd1\xf9\xb1\xbe\xd2\xd1\xca\xd5\xb5\xbd [#4711]";  // 回复：样本已收到 [#4711]

  onWorker([&] { bridge.openResultsList(7, verdicts, 15); });
  const ResultsWindow* list = bridge.resultsLists().find(7);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(shownIn(list->handle()).line, kWatching);

  onWorker([&] {
    bridge.showVerdict(7, 1, bounced);
    bridge.showVerdict(7, 2, answered);
    bridge.showVerdict(7, 99, bounced);  // no such row
    bridge.showVerdict(8, 0, bounced);   // no such list
  });
  EXPECT_EQ(shownIn(list->handle()).rows,
            (std::vector<Cells>{
                {L"江民科技(KV)", L"vendor2@vendor.test", L"等待回音"},
                {L"诺顿(NIS)", L"vendor5@vendor.test",
                 L"被退回 5.1.1: 550 5.1.1 <vendor5@vendor.test>: Recipient address rejected: User unknown"},
                {L"费尔托斯特", L"vendor9@vendor.test", L"厂商已回复: 回复：样本已收到 [#4711]"},
            }));

  onWorker([&] { bridge.showWatchEnd(7, {.kind = WatchKind::ended}); });
  EXPECT_EQ(shownIn(list->handle()).line, L"查看收件箱已结束");
  EXPECT_TRUE(closedByUser.empty());
}

// Once the user has closed a list, what still comes for it is dropped; and
// once the window is closing, no list opens.
TEST_F(ResultsListBridgeTest, AClosedListIsReportedOnceAndTakesNothingMore) {
  onWorker([&] {
    bridge.openResultsList(3, waitingFor({1}), 15);
    bridge.openResultsList(4, waitingFor({6}), 15);
  });
  ASSERT_EQ(bridge.resultsLists().openCount(), 2u);
  const HWND closing = bridge.resultsLists().find(3)->handle();
  const HWND staying = bridge.resultsLists().find(4)->handle();
  SendMessageW(closing, WM_CLOSE, 0, 0);
  pumpMessages(window);
  EXPECT_FALSE(IsWindow(closing));
  EXPECT_EQ(closedByUser, std::vector<int>{3});

  VendorVerdict delivered = waitingFor({1}).front();
  delivered.verdict = Verdict::delivered;
  onWorker([&] {
    bridge.showVerdict(3, 0, delivered);
    bridge.showWatchEnd(3, {.kind = WatchKind::stopped});
  });
  EXPECT_EQ(bridge.resultsLists().find(3), nullptr) << "not opened again";
  EXPECT_EQ(resultsWindows(), std::vector<HWND>{staying});
  EXPECT_EQ(closedByUser, std::vector<int>{3}) << "reported once";

  bridge.beginClosing();
  onWorker([&] { bridge.openResultsList(5, waitingFor({2}), 15); });
  EXPECT_EQ(bridge.resultsLists().find(5), nullptr);
  EXPECT_EQ(bridge.resultsLists().openCount(), 1u);
}

// The list at 144 DPI, then made wider by the user: the described sizes
// scaled, the last column taking what is left, the line below the table.
TEST(ResultsListScale, TheListScalesWithTheDpiAndItsLastColumnTakesWhatIsLeft) {
  ResultsLists lists{DpiScale(144)};
  lists.open(1, {{.row = 1, .address = "vendor1@vendor.test"}}, 15);
  const HWND list = lists.find(1)->handle();
  RECT outer{};
  GetWindowRect(list, &outer);
  EXPECT_EQ(outer.right - outer.left, 1020);
  EXPECT_EQ(outer.bottom - outer.top, 480);
  EXPECT_TRUE(GetWindowLongW(list, GWL_STYLE) & WS_THICKFRAME) << "the user may resize it";

  const auto expectLaidOut = [&] {
    RECT client{};
    GetClientRect(list, &client);
    const RECT table = placeOf(tableOf(list));
    const RECT line = placeOf(lineOf(list));
    EXPECT_GT(table.bottom - table.top, 0);
    EXPECT_LE(table.bottom, line.top) << "the line below the table";
    EXPECT_LE(line.bottom, client.bottom);
    EXPECT_EQ(line.left, table.left);
    EXPECT_EQ(line.right, table.right);
    RECT inside{};
    GetClientRect(tableOf(list), &inside);
    EXPECT_EQ(columnWidth(list, 0), 165);
    EXPECT_EQ(columnWidth(list, 1), 315);
    EXPECT_EQ(columnWidth(list, 2), inside.right - 165 - 315) << "the last column takes what is left";
  };
  expectLaidOut();
  SetWindowPos(list, nullptr, 0, 0, 1020 + 300, 480 + 100, SWP_NOMOVE | SWP_NOZORDER);
  expectLaidOut();
}

// The list as the program opens it, at the DPI the system reports
// (VUSK_SCREEN_DPI of the virtual screen, 96 unless set).
TEST(ResultsListScale, TheListOpensAtTheMainWindowsDpi) {
  const char* asked = std::getenv("VUSK_SCREEN_DPI");
  const int dpi = asked ? std::atoi(asked) : 96;
  MainWindow opened;
  WindowBridge bridge{opened};
  bridge.resultsLists().open(1, {{.row = 1, .address = "vendor1@vendor.test"}}, 15);
  const HWND list = bridge.resultsLists().find(1)->handle();
  RECT outer{};
  GetWindowRect(list, &outer);
  EXPECT_EQ(outer.right - outer.left, MulDiv(680, dpi, 96));
  EXPECT_EQ(outer.bottom - outer.top, MulDiv(320, dpi, 96));
  EXPECT_EQ(columnWidth(list, 0), MulDiv(110, dpi, 96));
  EXPECT_EQ(columnWidth(list, 1), MulDiv(210, dpi, 96));
}

}  // namespace
}  // namespace vusk::win32
