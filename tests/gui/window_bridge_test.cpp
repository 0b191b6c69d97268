// The workflow's view of the real window: calls from worker threads, the
// message box of a worker, texts across the GB18030 border, and closing.
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QWindow>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "gui_test_support.h"
#include "opened_pages.h"
#include "qt/main_window.h"
#include "qt/window_bridge.h"

namespace vusk::shell {
namespace {

using namespace std::chrono_literals;
using testing::waitForMessageBox;

// GB18030 bytes of the texts used below.
const std::string kSendingGbk = "\xb7\xa2\xcb\xcd\xd3\xca\xbc\xfe\xd6\xd0..";          // 发送邮件中..
const std::string kSentGbk = "\xb7\xa2\xcb\xcd\xb3\xc9\xb9\xa6";                      // 发送成功
const std::string kReplyGbk = "\xbb\xd8\xd6\xb4@\xc0\xfd\xd7\xd3.cn";                 // 回执@例子.cn
const std::string kEuroGb18030 = "\xa2\xe3";                                           // €

class WindowBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  // Runs `work` on a worker thread while this (the window's) thread keeps
  // serving events, and returns its result.
  template <typename Work>
  auto onWorker(Work work) -> decltype(work()) {
    auto result = std::async(std::launch::async, work);
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.wait_for(0s) == std::future_status::ready; }, 10000));
    return result.get();
  }

  MainWindow window;
  WindowBridge bridge{window};
};

TEST_F(WindowBridgeTest, WorkerCallsRunOnTheWindowThreadAndAreDoneWhenTheyReturn) {
  QThread* changedOn = nullptr;
  QObject::connect(&window.vendorBox(3), &QCheckBox::toggled, &window,
                   [&] { changedOn = QThread::currentThread(); }, Qt::DirectConnection);
  window.replyAddressEdit().setText(QString::fromUtf8("回执@例子.cn"));

  const auto [statusSeen, reply, ticked] = onWorker([&] {
    bridge.setVendorTicked(3, true);
    bridge.setStatusText(kSendingGbk);
    // The change is complete when the call returns: a read right after sees it.
    return std::make_tuple(window.statusLabel().text(), bridge.replyAddressText(), bridge.isVendorTicked(3));
  });

  EXPECT_EQ(changedOn, window.thread());
  EXPECT_EQ(statusSeen, QString::fromUtf8("发送邮件中.."));
  EXPECT_EQ(reply, kReplyGbk);
  EXPECT_TRUE(ticked);
}

TEST_F(WindowBridgeTest, TextsCrossBetweenGb18030AndTheWindow) {
  bridge.setStatusText("\xb8\xb6" + kEuroGb18030);  // 付€: € is beyond GBK's double bytes
  EXPECT_EQ(window.statusLabel().text(), QString::fromUtf8("付€"));

  window.extraMessageEdit().setPlainText(QString::fromUtf8("第一行\n second"));
  EXPECT_EQ(bridge.extraMessageText(), "\xb5\xda\xd2\xbb\xd0\xd0\r\n second") << "mail lines end in CR LF";

  // A path is a native (UTF-8) byte string, not GBK.
  const std::string path = "/tmp/\xe6\xa0\xb7\xe6\x9c\xac.zip";  // /tmp/样本.zip
  bridge.setPathText(path);
  EXPECT_EQ(window.pathLabel().text(), QString::fromUtf8("/tmp/样本.zip"));
  EXPECT_EQ(onWorker([&] { return bridge.pathText(); }), path);

  bridge.setIndicator(true, kSentGbk);
  EXPECT_TRUE(window.connectionIndicator().isChecked());
  EXPECT_EQ(window.connectionIndicator().text(), QString::fromUtf8("发送成功"));
}

TEST_F(WindowBridgeTest, PathLabelShowsMarkupAsItIs) {
  bridge.setPathText("/tmp/<b>x</b>.zip");
  EXPECT_EQ(window.pathLabel().text(), QStringLiteral("/tmp/<b>x</b>.zip"));
  EXPECT_EQ(window.pathLabel().textFormat(), Qt::PlainText);
}

struct WorkerBoxCase {
  const char* name;
  bool withCancel;
  std::function<void(QMessageBox&)> answer;
  bool expectedOk;
};

void PrintTo(const WorkerBoxCase& box, std::ostream* out) { *out << box.name; }

class WorkerMessageBoxTest : public WindowBridgeTest, public ::testing::WithParamInterface<WorkerBoxCase> {};

TEST_P(WorkerMessageBoxTest, LeavesTheWindowUsableAndHandsTheAnswerToTheWorker) {
  const WorkerBoxCase& box = GetParam();
  auto answer = std::async(std::launch::async, [&] { return bridge.showMessage(kSentGbk, box.withCancel); });

  QMessageBox* shown = waitForMessageBox();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->windowTitle(), QString::fromUtf8("信息："));
  EXPECT_EQ(shown->text(), QString::fromUtf8("发送成功"));
  EXPECT_EQ(shown->icon(), QMessageBox::NoIcon);
  EXPECT_EQ(shown->buttons().size(), box.withCancel ? 2 : 1);
  EXPECT_EQ(shown->parentWidget(), nullptr);
  EXPECT_FALSE(shown->isModal());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  // The window still works while the worker waits.
  EXPECT_EQ(answer.wait_for(50ms), std::future_status::timeout);
  QSignalSpy browse(&window, &MainWindow::browseClicked);
  QTest::mouseClick(&window.vendorBox(1), Qt::LeftButton, {}, QPoint(6, 14));
  QTest::mouseClick(window.findChild<QPushButton*>(QString::fromUtf8("按钮1")), Qt::LeftButton);
  EXPECT_TRUE(window.vendorBox(1).isChecked());
  EXPECT_EQ(browse.count(), 1);

  box.answer(*shown);
  ASSERT_TRUE(QTest::qWaitFor([&] { return answer.wait_for(0s) == std::future_status::ready; }, 5000));
  EXPECT_EQ(answer.get(), box.expectedOk);
  EXPECT_TRUE(QTest::qWaitFor([] { return testing::visibleMessageBoxCount() == 0; }, 5000));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, WorkerMessageBoxTest,
    ::testing::Values(
        WorkerBoxCase{"Ok", true, [](QMessageBox& box) { box.button(QMessageBox::Ok)->click(); }, true},
        WorkerBoxCase{"Cancel", true, [](QMessageBox& box) { box.button(QMessageBox::Cancel)->click(); }, false},
        WorkerBoxCase{"EscGivesCancel", true, [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }, false},
        WorkerBoxCase{"CloseBoxGivesCancel", true, [](QMessageBox& box) { box.close(); }, false},
        WorkerBoxCase{"OkAlone", false, [](QMessageBox& box) { box.button(QMessageBox::Ok)->click(); }, true}),
    [](const ::testing::TestParamInfo<WorkerBoxCase>& info) { return info.param.name; });

TEST_F(WindowBridgeTest, BoxOfTheWindowThreadBlocksTheWindowUntilAnswered) {
  bool modalWhileShown = false;
  QTimer::singleShot(0, &window, [&] {
    QMessageBox* shown = waitForMessageBox();
    if (!shown) return;
    modalWhileShown = QApplication::activeModalWidget() == shown;
    shown->button(QMessageBox::Ok)->click();
  });
  EXPECT_TRUE(bridge.showMessage(kSentGbk, true));
  EXPECT_TRUE(modalWhileShown);
}

TEST_F(WindowBridgeTest, ClosingReleasesAWaitingWorkerAndLaterCallsReturnAtOnce) {
  auto answer = std::async(std::launch::async, [&] { return bridge.showMessage(kSentGbk, false); });
  ASSERT_NE(waitForMessageBox(), nullptr);

  bridge.beginClosing();
  // This thread no longer serves the worker; it must not need to.
  ASSERT_EQ(answer.wait_for(2s), std::future_status::ready);
  EXPECT_FALSE(answer.get()) << "a box taken away answers Cancel";
  EXPECT_EQ(testing::visibleMessageBoxCount(), 0);

  auto later = std::async(std::launch::async, [&] {
    bridge.setStatusText(kSendingGbk);
    return std::make_pair(bridge.showMessage(kSentGbk, true), bridge.pathText());
  });
  ASSERT_EQ(later.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(later.get(), std::make_pair(false, std::string()));
  QCoreApplication::processEvents();
  EXPECT_EQ(window.statusLabel().text(), QString::fromUtf8("请选择一个文件")) << "nothing ran after closing";
}

// A vendor box as the kind draws it: whether it can be ticked, its tooltip
// (GBK lines joined by LF), and whether its context menu offers a web form.
TEST_F(WindowBridgeTest, VendorBoxShowsWhetherItTakesMailWhereAndItsWebForm) {
  using vendors::SubmissionKind;
  constexpr std::string_view kPortal = "https://portal.example.test/submit?kind=1";
  struct Case {
    const char* name;
    workflow::VendorBoxState state;
    bool enabled;
    const char* tooltip;  // UTF-8
    bool offersPortal;
  };
  const Case cases[] = {
      {"mailbox and web form",
       {.row = 11, .kind = SubmissionKind::sample, .mailbox = "samples@vendor.test", .portal = kPortal},
       true, "邮件发往：samples@vendor.test\n也可到其网页提交：https://portal.example.test/submit?kind=1", true},
      {"weak mailbox, no web form",
       {.row = 11, .kind = SubmissionKind::sample, .mailbox = "virus@vendor.test", .portal = {},
        .confidence = vendors::Confidence::low},
       true, "邮件发往：virus@vendor.test\n该邮箱只有较弱的公开线索，可能已失效", false},
      {"false positives by web form only",
       {.row = 11, .kind = SubmissionKind::falsePositive, .mailbox = "", .portal = kPortal},
       false, "该厂商不接受邮件提交误报文件\n请到其网页提交：https://portal.example.test/submit?kind=1", true},
      {"samples by no mail and no known web form",
       {.row = 11, .kind = SubmissionKind::sample, .mailbox = "", .portal = {}},
       false, "该厂商不接受邮件提交样本文件", false},
  };
  QCheckBox& box = window.vendorBox(11);
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    bridge.showVendorBox(each.state);
    EXPECT_EQ(box.isEnabled(), each.enabled);
    EXPECT_EQ(box.toolTip(), QString::fromUtf8(each.tooltip));
    EXPECT_EQ(window.isVendorPortalOffered(11), each.offersPortal);
    for (int other = 1; other <= MainWindow::kVendorCount; ++other) {
      if (other == 11) continue;
      EXPECT_TRUE(window.vendorBox(other).isEnabled()) << "row " << other;
    }
  }

  // Pointing at the greyed box shows why it is greyed.
  bridge.showVendorBox(cases[2].state);
  QTest::mouseMove(window.windowHandle(), box.geometry().center());
  ASSERT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 5000));
  EXPECT_EQ(QToolTip::text(), QString::fromUtf8(cases[2].tooltip));
  QToolTip::hideText();
}

TEST_F(WindowBridgeTest, WebPageGoesToTheBrowserAsGiven) {
  testing::OpenedPages browser;
  for (const std::string address : {"https://portal.example.test/submit?kind=1&lang=en", "http://portal.example.test/mail.php"})
    EXPECT_TRUE(bridge.openWebPage(address)) << address;
  EXPECT_EQ(browser.pages(), (std::vector<QUrl>{QUrl(QStringLiteral("https://portal.example.test/submit?kind=1&lang=en")),
                                                QUrl(QStringLiteral("http://portal.example.test/mail.php"))}));
}

TEST_F(WindowBridgeTest, ClipboardHoldsExactlyThePassword) {
  QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
  EXPECT_TRUE(bridge.placeOnClipboard("qelmo"));
  EXPECT_TRUE(bridge.placeOnClipboard("qelmo"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("qelmo"));
}

}  // namespace
}  // namespace vusk::shell

namespace vusk::shell {
namespace {

// A send's progress fills the status label from the left under its text,
// and the result clears it: the box first, then the status text.
TEST_F(WindowBridgeTest, SendProgressFillsTheStatusLabelUntilTheResultIsShown) {
  ProgressLabel& status = window.statusLabel();
  onWorker([&] {
    bridge.setStatusText(kSendingGbk);
    bridge.showSendProgress({0, 1000});
    bridge.showSendProgress({250, 1000});
    return true;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return status.progress() == 0.25; }, 5000));
  EXPECT_EQ(status.text(), QString::fromUtf8("发送邮件中.."));

  // A quarter of the label is tinted, the rest is not.
  const QImage picture = status.grab().toImage();
  const QColor face = picture.pixelColor(picture.width() - 2, 1);
  EXPECT_NE(picture.pixelColor(2, 1), face);
  EXPECT_EQ(picture.pixelColor(picture.width() / 2, 1), face);

  auto answer = std::async(std::launch::async, [&] {
    bridge.showSendProgress({1000, 1000});
    return bridge.showMessage(kSentGbk, false);
  });
  QMessageBox* shown = waitForMessageBox();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(status.progress(), std::nullopt);
  EXPECT_EQ(status.text(), QString::fromUtf8("发送邮件中.."));
  shown->button(QMessageBox::Ok)->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return answer.wait_for(0s) == std::future_status::ready; }, 5000));

  onWorker([&] {
    bridge.setStatusText(kSentGbk);
    return true;
  });
  EXPECT_EQ(status.progress(), std::nullopt);
}

}  // namespace
}  // namespace vusk::shell
