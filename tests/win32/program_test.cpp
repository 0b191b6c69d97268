// The whole native program in this process: start-up with the background
// log-in, the failed log-in, and closing, also while the server keeps the
// program waiting.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "support/encrypted_sample.h"
#include "support/program_session.h"
#include "support/scripted_peer.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"
#include "support/window_submission.h"
#include "win32/message_boxes.h"
#include "win32/program.h"
#include "win32/program_run.h"
#include "win32/wide_text.h"
#include "window_test_support.h"

namespace vusk::win32 {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using test::PeerScript;
using test::ScriptedPeer;

class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() {
    // Left by something else; every close removes it.
    std::ofstream(skinh()) << "skin";
  }

  std::filesystem::path skinh() const { return programDir.path() / "skinh.she"; }

  static bool waitForIndicator(HWND indicator, const char* caption) {
    return test::waitUntil([&] { return toUtf8(textOf(indicator)) == caption; }, 10s);
  }

  std::filesystem::path makeSample() const {
    const std::filesystem::path path = programDir.path() / L"样本 文件.zip";
    // What Browse takes without a question.
    std::ofstream(path, std::ios::binary) << test::kEncryptedSampleZip;
    return path;
  }

  // Ticks vendor row 1, chooses `file` through Browse and its dialog, types
  // a reply address and presses Send, as the user does (another thread).
  static void pressSendForOneVendor(Program& program, const std::filesystem::path& file) {
    MainWindow& window = program.window();
    SendMessageW(window.vendorBox(1), BM_CLICK, 0, 0);
    ASSERT_TRUE(chooseFile(window, file)) << "the open-file dialog did not show";
    SetWindowTextW(window.replyAddressEdit(), L"me@example.test");
    PostMessageW(window.control("按钮2"), BM_CLICK, 0, 0);
  }

  test::TempFolder programDir;
  settings::Settings settings = test::programSettings();
};

TEST_F(ProgramTest, FailedLogInShowsTheFailureThenEndsWithoutTheCloseSequence) {
  ScriptedPeer peer;
  peer.addConnection(test::programRefusedLogIn());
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
  EXPECT_EQ(toUtf8(box.text), test::kRefusedLogInBoxText);
  EXPECT_FALSE(box.hasCancel);
  EXPECT_FALSE(box.hasIcon);
  EXPECT_EQ(captionWhenShown, "连接vusk样本提交体系失败");
  EXPECT_FALSE(tickedWhenShown);
  EXPECT_TRUE(windowUsable) << "the failure message blocks only the connect worker";
  EXPECT_TRUE(std::filesystem::exists(skinh())) << "the close query does not run on this way out";
  EXPECT_TRUE(peer.waitUntilScriptsEnded(1));
  EXPECT_EQ(test::linesStartingWith(peer.lines(0), "QUIT"), 1u) << "only the log-in's own closing QUIT";
  EXPECT_TRUE(peer.problems().empty());
}

TEST_F(ProgramTest, SuccessfulLogInThenCloseSaysQuitOnceAndRemovesSkinh) {
  ScriptedPeer peer;
  peer.addConnection(test::programLoggedIn().expect("QUIT", "221 bye\r\n"));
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
  EXPECT_EQ(test::linesStartingWith(peer.lines(0), "QUIT"), 1u);
  EXPECT_TRUE(peer.problems().empty());
}

// A log-off: the system first asks every program whether the session may
// end, then tells each whether it does. Only the second, with TRUE, ends
// the program; everything a close does is done by the time the message
// returns, as the system may end the process then.
TEST_F(ProgramTest, ALogOffEndsTheProgramOnlyWhenTheSessionReallyEnds) {
  ScriptedPeer peer;
  peer.addConnection(test::programLoggedIn().expect("QUIT", "221 bye\r\n"));
  settings.port = peer.port();
  Program program(settings, programDir.path());

  struct Seen {
    LRESULT answer = FALSE;
    bool windowShown = false;
    bool skinhThere = false;
    std::size_t quits = 0;
  };
  Seen afterQuery, afterCancel, afterEnd;
  const auto look = [&](HWND window, LRESULT answer) {
    return Seen{answer, IsWindowVisible(window) != FALSE, std::filesystem::exists(skinh()),
                test::linesStartingWith(peer.lines(0), "QUIT")};
  };
  // As the system sends them; a window whose thread no longer answers
  // (a program that ended too early) answers FALSE instead of holding the
  // test up.
  const auto tell = [](HWND window, UINT message, WPARAM wParam) {
    DWORD_PTR answer = FALSE;
    if (!SendMessageTimeoutW(window, message, wParam, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000, &answer))
      return LRESULT{FALSE};
    return static_cast<LRESULT>(answer);
  };
  const int exitCode = runWith(program, [&](HWND window) {
    if (!waitForIndicator(program.window().connectionIndicator(), "成功连接vusk样本提交体系")) return;
    afterQuery = look(window, tell(window, WM_QUERYENDSESSION, 0));
    std::this_thread::sleep_for(300ms);  // a program that ended here would be gone by now
    afterQuery.windowShown = IsWindowVisible(window) != FALSE;
    // Another program refused: the log-off is cancelled.
    tell(window, WM_ENDSESSION, FALSE);
    std::this_thread::sleep_for(300ms);
    afterCancel = look(window, TRUE);
    tell(window, WM_QUERYENDSESSION, 0);
    tell(window, WM_ENDSESSION, TRUE);
    afterEnd = look(window, TRUE);
  });

  EXPECT_EQ(afterQuery.answer, TRUE) << "the program agrees to the log-off";
  EXPECT_TRUE(afterQuery.windowShown);
  EXPECT_TRUE(afterQuery.skinhThere);
  EXPECT_EQ(afterQuery.quits, 0u);
  EXPECT_TRUE(afterCancel.windowShown) << "a cancelled log-off leaves the program running";
  EXPECT_TRUE(afterCancel.skinhThere);
  EXPECT_EQ(afterCancel.quits, 0u);
  EXPECT_FALSE(afterEnd.windowShown);
  EXPECT_FALSE(afterEnd.skinhThere) << "the close query's clean-up ran";
  EXPECT_EQ(afterEnd.quits, 1u) << "QUIT said before the session ends";
  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(peer.waitUntilScriptsEnded(1));
  EXPECT_EQ(test::linesStartingWith(peer.lines(0), "QUIT"), 1u);
  EXPECT_TRUE(peer.problems().empty());
}

TEST_F(ProgramTest, SendFromTheWindowReachesTheServerAndReportsSuccess) {
  ScriptedPeer peer;
  peer.addConnection(test::programLoggedIn().serveTransactions());
  settings.port = peer.port();
  Program program(settings, programDir.path());
  const std::filesystem::path sample = makeSample();

  FoundBox result;
  std::string pathShown, statusWhileBoxUp, statusAfter;
  const int exitCode = runWith(program, [&](HWND window) {
    if (!waitForIndicator(program.window().connectionIndicator(), "成功连接vusk样本提交体系")) return;
    pressSendForOneVendor(program, sample);
    result = waitForBox();
    if (!result.box) return;
    pathShown = toUtf8(textOf(program.window().pathLabel()));
    statusWhileBoxUp = toUtf8(textOf(program.window().statusLabel().handle()));
    answerBox(result.box, IDOK);
    test::waitUntil(
        [&] {
          statusAfter = toUtf8(textOf(program.window().statusLabel().handle()));
          return statusAfter == "发送成功";
        },
        5s);
    PostMessageW(window, WM_CLOSE, 0, 0);
  });

  EXPECT_EQ(exitCode, 0);
  ASSERT_NE(result.box, nullptr);
  EXPECT_EQ(toUtf8(result.text), "发送成功");
  EXPECT_EQ(pathShown, toUtf8(sample.native())) << "the dialog's full path, Chinese name and all";
  EXPECT_EQ(statusWhileBoxUp, "发送邮件中..");
  EXPECT_EQ(statusAfter, "发送成功");
  const std::vector<std::string> lines = peer.lines(0);
  EXPECT_EQ(test::linesStartingWith(lines, "RCPT TO:<vendor1@vendor.test>"), 1u);
  EXPECT_EQ(test::linesStartingWith(lines, "RCPT TO:"), 1u);
  // The file the dialog chose, by its Chinese name: 样本 文件.zip.
  EXPECT_NE(peer.connection(0).received.find("filename*=utf-8''%E6%A0%B7%E6%9C%AC%20%E6%96%87%E4%BB%B6.zip"),
            std::string::npos);
  EXPECT_EQ(test::linesStartingWith(lines, "QUIT"), 1u);
}

// Two vendors, a reply address, a message of two lines and a file with a
// Chinese name, all through the window's controls and its open-file
// dialog: the bytes on the wire are those the Linux window sends for the
// same inputs.
TEST_F(ProgramTest, SendsTheSameSubmissionAsTheLinuxWindow) {
  ScriptedPeer peer;
  peer.addConnection(test::programLoggedIn().serveTransactions());
  settings.port = peer.port();
  Program program(settings, programDir.path());
  const std::filesystem::path sample = programDir.path() / fromUtf8(test::kSubmissionFileName);
  std::ofstream(sample, std::ios::binary) << test::kSubmissionFileBytes;

  FoundBox result;
  const int exitCode = runWith(program, [&](HWND window) {
    if (!waitForIndicator(program.window().connectionIndicator(), "成功连接vusk样本提交体系")) return;
    MainWindow& main = program.window();
    for (const int row : test::kSubmissionRows) SendMessageW(main.vendorBox(row), BM_CLICK, 0, 0);
    if (!chooseFile(main, sample)) return;
    // The file is no archive encrypted with the password: taken as it is,
    // it goes unchanged.
    const FoundBox question = waitForBox();
    if (!question.box) return;
    answerBox(question.box, kFirstQuestionButtonId + 1);
    SetWindowTextW(main.replyAddressEdit(), fromUtf8(test::kSubmissionReplyAddress).c_str());
    // A multi-line edit box ends its lines in CR LF.
    SetWindowTextW(main.extraMessageEdit(), (fromUtf8(test::kSubmissionMessageFirstLine) + L"\r\n" +
                                             fromUtf8(test::kSubmissionMessageSecondLine))
                                                .c_str());
    PostMessageW(main.control("按钮2"), BM_CLICK, 0, 0);
    result = waitForBox();
    if (result.box) answerBox(result.box, IDOK);
    PostMessageW(window, WM_CLOSE, 0, 0);
  });

  EXPECT_EQ(exitCode, 0);
  ASSERT_NE(result.box, nullptr);
  EXPECT_EQ(toUtf8(result.text), "发送成功");
  const std::string expected = test::expectedSubmission();
  ASSERT_FALSE(expected.empty()) << "cannot read " << VUSK_WINDOW_SUBMISSION_GOLDEN;
  EXPECT_EQ(test::submittedMessage(peer.connection(0).received), expected);
}

TEST_F(ProgramTest, ClosingWhileASendWaitsForASilentServerEndsWithinASecond) {
  ScriptedPeer peer(30s);
  peer.addConnection(test::programLoggedIn()
                         .expect("MAIL FROM:", "250 ok\r\n")
                         .expect("RCPT TO:", "250 ok\r\n")
                         .expect("DATA")
                         .silence(20s));
  settings.port = peer.port();
  settings.replyTimeoutMs = 15000;
  Program program(settings, programDir.path());
  const std::filesystem::path sample = makeSample();

  std::chrono::steady_clock::time_point closedAt;
  bool dataSent = false;
  const int exitCode = runWith(program, [&](HWND window) {
    if (!waitForIndicator(program.window().connectionIndicator(), "成功连接vusk样本提交体系")) return;
    pressSendForOneVendor(program, sample);
    dataSent = test::waitUntil([&] { return test::linesStartingWith(peer.lines(0), "DATA") == 1u; }, 5s);
    closedAt = std::chrono::steady_clock::now();
    PostMessageW(window, WM_CLOSE, 0, 0);
  });
  const auto closing = std::chrono::steady_clock::now() - closedAt;

  EXPECT_TRUE(dataSent);
  EXPECT_EQ(exitCode, 0);
  EXPECT_LT(closing, 1s);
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

TEST(ProgramRunTest, AFaultySettingsFileIsShownAndEndsTheProgramWithCodeTwo) {
  const test::TempFolder folder;
  const std::filesystem::path file = folder.path() / "vusk.conf";
  std::ofstream(file) << "host = smtp.example.com\nport = not a number\n";

  FoundBox seen;
  std::thread user([&] {
    seen = waitForBox();
    if (seen.box) answerBox(seen.box, IDOK);
  });
  ProgramOptions options;
  options.configFile = configFileOption({L"--config", file.native()});
  const int exitCode = runProgram(options, folder.path());
  user.join();

  EXPECT_EQ(exitCode, 2);
  ASSERT_NE(seen.box, nullptr);
  EXPECT_NE(toUtf8(seen.text).find(toUtf8(file.native())), std::string::npos) << toUtf8(seen.text);
}

TEST(ProgramRunTest, TheConfigOptionNamesTheSettingsFile) {
  struct Case {
    std::vector<std::wstring> arguments;
    std::optional<std::filesystem::path> file;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{L"--config", L"C:\\设置\\vusk.conf"}, L"C:\\设置\\vusk.conf"},
      {{L"--config=D:\\a b.conf"}, L"D:\\a b.conf"},
      {{L"--config"}, std::nullopt},  // no file after it
      {{L"--config", L"first.conf", L"--config=second.conf"}, L"second.conf"},
      {{L"--configure", L"x.conf"}, std::nullopt},
  };
  for (const Case& each : cases) EXPECT_EQ(configFileOption(each.arguments), each.file);
}

}  // namespace
}  // namespace vusk::win32
