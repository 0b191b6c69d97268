// The whole program in this process: start-up with the background log-in,
// the failed log-in, closing (also while the server keeps the program
// waiting), and the buttons through to the mail server.
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "gui_test_support.h"
#include "opened_pages.h"
#include "program_script.h"
#include "qt/program.h"
#include "support/program_session.h"
#include "support/relay_fixture.h"
#include "support/scripted_peer.h"
#include "support/window_submission.h"
#include "vendors/vendor_directory.h"

namespace vusk::shell {
namespace {

using namespace std::chrono_literals;
using testing::control;
using testing::waitForMessageBox;
using settings::Settings;
using vusk::test::PeerScript;
using vusk::test::ScriptedPeer;
using vendors::SubmissionKind;

QString utf8(const char* text) { return QString::fromUtf8(text); }

using Rows = std::set<int>;

// The directory's rows whose route for `kind` passes `test`.
Rows directoryRows(SubmissionKind kind, const std::function<bool(const vendors::Route&)>& test) {
  Rows rows;
  for (const vendors::VendorRow& vendor : vendors::vendorDirectory())
    if (test(vendor.route(kind))) rows.insert(vendor.row);
  return rows;
}

Rows rowsTakingMail(SubmissionKind kind) {
  return directoryRows(kind, [](const vendors::Route& route) { return route.takesMail(); });
}

Rows rowsTakingNoMail(SubmissionKind kind) {
  return directoryRows(kind, [](const vendors::Route& route) { return !route.takesMail(); });
}

// The first row of the directory that `test` picks, 0 for none.
int firstRow(const std::function<bool(const vendors::VendorRow&)>& test) {
  for (const vendors::VendorRow& vendor : vendors::vendorDirectory())
    if (test(vendor)) return vendor.row;
  return 0;
}

// A row that takes samples by mail and false positives by none: ticked for
// a sample, it is taken out by a switch to false positives.
int sampleOnlyRow() {
  return firstRow([](const vendors::VendorRow& vendor) {
    return vendor.sample.takesMail() && !vendor.falsePositive.takesMail() && !vendor.falsePositive.portal.empty();
  });
}

int bothKindsRow() {
  return firstRow([](const vendors::VendorRow& vendor) {
    return vendor.sample.takesMail() && vendor.falsePositive.takesMail();
  });
}

// The vendor boxes' state as the window shows it.
Rows rowsOfBoxes(MainWindow& window, const std::function<bool(const QCheckBox&)>& test) {
  Rows rows;
  for (int row = 1; row <= MainWindow::kVendorCount; ++row)
    if (test(window.vendorBox(row))) rows.insert(row);
  return rows;
}

Rows tickedBoxes(MainWindow& window) {
  return rowsOfBoxes(window, [](const QCheckBox& box) { return box.isChecked(); });
}

Rows disabledBoxes(MainWindow& window) {
  return rowsOfBoxes(window, [](const QCheckBox& box) { return !box.isEnabled(); });
}

void clickBox(MainWindow& window, int row) {
  QTest::mouseClick(&window.vendorBox(row), Qt::LeftButton, {}, QPoint(6, 14));
}

void chooseKind(MainWindow& window, SubmissionKind kind) {
  QTest::mouseClick(control<QRadioButton>(window, kind == SubmissionKind::sample ? "单选框1" : "单选框2"),
                    Qt::LeftButton, {}, QPoint(6, 10));
}

// Right-clicks box `row` through the window system, as the user does.
void rightClickBox(MainWindow& window, int row) {
  QTest::mouseClick(window.windowHandle(), Qt::RightButton, {}, window.vendorBox(row).geometry().center());
}

class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() {
    // Left by something else; every close removes it.
    QFile leftOver(skinhPath());
    leftOver.open(QIODevice::WriteOnly);
  }

  QString skinhPath() const { return programDir.filePath(QStringLiteral("skinh.she")); }

  // Runs the program with `script` playing inside its event loop; a program
  // still running after the time limit is closed so the test cannot hang.
  int runWith(Program& program, std::function<void()> script) {
    return testing::runProgramWith(program, std::move(script));
  }

  bool waitForIndicator(Program& program, const char* caption) {
    return QTest::qWaitFor([&] { return program.window().connectionIndicator().text() == utf8(caption); }, 10000);
  }

  // Answers the file dialog, once it shows, with `path`.
  void chooseFileWhenAsked(Program& program, const QString& path) {
    testing::chooseFileWhenAsked(program.window(), path);
  }

  QString makeSample() { return testing::makeSampleIn(QDir(programDir.path())); }

  // Sets up a submission to vendor row 1 and presses Send, as the user does.
  void pressSendForOneVendor(Program& program, const QString& file) {
    MainWindow& window = program.window();
    QTest::mouseClick(&window.vendorBox(1), Qt::LeftButton, {}, QPoint(6, 14));
    chooseFileWhenAsked(program, file);
    control<QPushButton>(window, "按钮1")->click();
    window.replyAddressEdit().setText(QStringLiteral("me@example.test"));
    control<QPushButton>(window, "按钮2")->click();
  }

  void useRelay(const vusk::test::TestRelay& relay) {
    settings.port = relay.port();
    settings.tls = {mail::TlsMode::starttls, relay.caFile().string()};
    settings.mailbox = relay.user();
    settings.password = relay.password();
  }

  QTemporaryDir programDir;
  Settings settings = test::programSettings();
};

TEST_F(ProgramTest, FailedLogInShowsTheFailureThenEndsWithoutTheCloseSequence) {
  ScriptedPeer peer;
  peer.addConnection(test::programRefusedLogIn());
  settings.port = peer.port();
  Program program(settings, programDir.path());

  bool tickedWhenShown = true;
  QString captionWhenShown, boxText, boxTitle;
  qsizetype boxButtons = 0;
  bool windowBlocked = true;
  const int exitCode = runWith(program, [&] {
    EXPECT_EQ(program.window().connectionIndicator().text(), utf8("连接服务器中.."));
    QMessageBox* box = waitForMessageBox(10000);
    ASSERT_NE(box, nullptr);
    tickedWhenShown = program.window().connectionIndicator().isChecked();
    captionWhenShown = program.window().connectionIndicator().text();
    boxText = box->text();
    boxTitle = box->windowTitle();
    boxButtons = box->buttons().size();
    windowBlocked = QApplication::activeModalWidget() != nullptr;
    box->button(QMessageBox::Ok)->click();
  });

  EXPECT_EQ(exitCode, 0);
  EXPECT_FALSE(tickedWhenShown);
  EXPECT_EQ(captionWhenShown, utf8("连接vusk样本提交体系失败"));
  EXPECT_EQ(boxText, utf8(test::kRefusedLogInBoxText));
  EXPECT_EQ(boxTitle, utf8("信息："));
  EXPECT_EQ(boxButtons, 1);
  EXPECT_FALSE(windowBlocked) << "the failure message blocks only the connect worker";
  EXPECT_TRUE(QFile::exists(skinhPath())) << "the close query does not run on this way out";
  EXPECT_TRUE(peer.waitUntilScriptsEnded(1));
  EXPECT_EQ(test::linesStartingWith(peer.lines(0), "QUIT"), 1u) << "only the log-in's own closing QUIT";
  EXPECT_TRUE(peer.problems().empty());
}

TEST_F(ProgramTest, ClosingWhileTheFailureMessageIsUpEndsThroughTheClose) {
  ScriptedPeer peer;
  peer.addConnection(test::programRefusedLogIn());
  settings.port = peer.port();
  Program program(settings, programDir.path());

  const int exitCode = runWith(program, [&] {
    ASSERT_NE(waitForMessageBox(10000), nullptr);
    program.window().close();
  });

  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(testing::visibleMessageBoxCount(), 0);
  EXPECT_FALSE(QFile::exists(skinhPath()));
}

TEST_F(ProgramTest, SuccessfulLogInThenCloseSendsQuitOnceAndRemovesSkinh) {
  vusk::test::TestRelay relay;  // STARTTLS, then AUTH
  useRelay(relay);
  Program program(settings, programDir.path());

  bool ticked = false;
  const int exitCode = runWith(program, [&] {
    ASSERT_TRUE(waitForIndicator(program, "成功连接vusk样本提交体系"));
    ticked = program.window().connectionIndicator().isChecked();
    program.window().close();
  });

  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(ticked);
  EXPECT_FALSE(QFile::exists(skinhPath()));
  const auto sessions = relay.sessions();
  ASSERT_EQ(sessions.size(), 1u) << relay.output();
  EXPECT_TRUE(sessions[0].has("auth-accepted"));
  EXPECT_EQ(std::count(sessions[0].events.begin(), sessions[0].events.end(), "QUIT"), 1);
}

TEST_F(ProgramTest, SendFromTheWindowReachesTheRelayAndReportsSuccess) {
  vusk::test::TestRelay relay;  // STARTTLS, then AUTH
  useRelay(relay);
  Program program(settings, programDir.path());
  const QString sample = makeSample();

  QString resultText, statusWhileBoxUp, statusAfter;
  const int exitCode = runWith(program, [&] {
    ASSERT_TRUE(waitForIndicator(program, "成功连接vusk样本提交体系"));
    pressSendForOneVendor(program, sample);
    QMessageBox* result = waitForMessageBox(10000);
    ASSERT_NE(result, nullptr);
    resultText = result->text();
    statusWhileBoxUp = program.window().statusLabel().text();
    result->button(QMessageBox::Ok)->click();
    (void)QTest::qWaitFor([&] { return program.window().statusLabel().text() == utf8("发送成功"); }, 5000);
    statusAfter = program.window().statusLabel().text();
    program.window().close();
  });

  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(resultText, utf8("发送成功"));
  EXPECT_EQ(statusWhileBoxUp, utf8("发送邮件中.."));
  EXPECT_EQ(statusAfter, utf8("发送成功"));
  const auto messages = relay.messages();
  ASSERT_EQ(messages.size(), 1u) << relay.output();
  EXPECT_EQ(messages[0].recipients, std::vector<std::string>{"vendor1@vendor.test"});
  EXPECT_NE(messages[0].content().find("sample.zip"), std::string::npos);
}

// Two vendors, a reply address, a message of two lines and a file with a
// Chinese name: the bytes on the wire are those the Windows window sends
// for the same inputs.
TEST_F(ProgramTest, SendsTheSameSubmissionAsTheWindowsWindow) {
  ScriptedPeer peer;
  peer.addConnection(test::programLoggedIn().serveTransactions());
  settings.port = peer.port();
  Program program(settings, programDir.path());
  const QString sample = programDir.filePath(utf8(test::kSubmissionFileName));
  {
    QFile file(sample);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(test::kSubmissionFileBytes.data(), static_cast<qint64>(test::kSubmissionFileBytes.size()));
  }

  QString resultText;
  const int exitCode = runWith(program, [&] {
    ASSERT_TRUE(waitForIndicator(program, "成功连接vusk样本提交体系"));
    MainWindow& window = program.window();
    for (const int row : test::kSubmissionRows)
      QTest::mouseClick(&window.vendorBox(row), Qt::LeftButton, {}, QPoint(6, 14));
    // The file is no archive encrypted with the password: taken as it is,
    // it goes unchanged.
    testing::chooseFileWhenAsked(window, sample, testing::answerQuestion("按原样发送"));
    control<QPushButton>(window, "按钮1")->click();
    window.replyAddressEdit().setText(utf8(test::kSubmissionReplyAddress));
    window.extraMessageEdit().setPlainText(utf8(test::kSubmissionMessageFirstLine) + QLatin1Char('\n') +
                                           utf8(test::kSubmissionMessageSecondLine));
    control<QPushButton>(window, "按钮2")->click();
    QMessageBox* result = waitForMessageBox(10000);
    ASSERT_NE(result, nullptr);
    resultText = result->text();
    result->button(QMessageBox::Ok)->click();
    program.window().close();
  });

  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(resultText, utf8("发送成功"));
  const std::string expected = test::expectedSubmission();
  ASSERT_FALSE(expected.empty()) << "cannot read " << VUSK_WINDOW_SUBMISSION_GOLDEN;
  EXPECT_EQ(test::submittedMessage(peer.connection(0).received), expected);
}

// With no vendor.N line the directory decides, per kind, which boxes can be
// ticked: a switch of kind greys the others, Select all passes them by, and
// the user's ticks come back with the kind; a greyed box still leads to the
// vendor's web form.
TEST_F(ProgramTest, TheKindDecidesWhichVendorBoxesCanBeTicked) {
  ScriptedPeer peer;
  peer.addConnection(test::programLoggedIn().expect("QUIT", "221 bye\r\n"));
  settings = test::programSettingsWithDirectoryMailboxes();
  settings.port = peer.port();
  Program program(settings, programDir.path());
  testing::OpenedPages browser;
  const int sampleOnly = sampleOnlyRow();
  const int bothKinds = bothKindsRow();
  ASSERT_NE(sampleOnly, 0) << "the directory has no row that takes samples by mail only";
  ASSERT_NE(bothKinds, 0);
  // A row that takes false positives by mail and has no web form for them.
  const int noFalsePositivePortal = firstRow([](const vendors::VendorRow& vendor) {
    return vendor.falsePositive.takesMail() && vendor.falsePositive.portal.empty();
  });

  const int exitCode = runWith(program, [&] {
    MainWindow& window = program.window();
    const auto expectTooltips = [&](SubmissionKind kind) {
      for (const vendors::VendorRow& vendor : vendors::vendorDirectory()) {
        const QString tooltip = window.vendorBox(vendor.row).toolTip();
        EXPECT_FALSE(tooltip.isEmpty()) << "row " << vendor.row;
        const std::string_view portal = vendor.route(kind).portal;
        if (!vendor.route(kind).takesMail() && !portal.empty()) {
          EXPECT_TRUE(tooltip.contains(QString::fromLatin1(portal.data(), static_cast<qsizetype>(portal.size()))))
              << "row " << vendor.row << ": " << tooltip.toStdString();
        }
      }
    };

    EXPECT_EQ(disabledBoxes(window), rowsTakingNoMail(SubmissionKind::sample));
    expectTooltips(SubmissionKind::sample);
    clickBox(window, sampleOnly);
    clickBox(window, bothKinds);
    ASSERT_EQ(tickedBoxes(window), (Rows{sampleOnly, bothKinds}));

    chooseKind(window, SubmissionKind::falsePositive);
    EXPECT_EQ(disabledBoxes(window), rowsTakingNoMail(SubmissionKind::falsePositive));
    EXPECT_EQ(tickedBoxes(window), Rows{bothKinds});
    expectTooltips(SubmissionKind::falsePositive);

    chooseKind(window, SubmissionKind::sample);
    EXPECT_EQ(disabledBoxes(window), rowsTakingNoMail(SubmissionKind::sample));
    EXPECT_EQ(tickedBoxes(window), (Rows{sampleOnly, bothKinds})) << "the user's ticks come back";

    chooseKind(window, SubmissionKind::falsePositive);
    QTest::mouseClick(control<QPushButton>(window, "按钮4"), Qt::LeftButton);
    EXPECT_EQ(tickedBoxes(window), rowsTakingMail(SubmissionKind::falsePositive)) << "Select all";
    EXPECT_EQ(disabledBoxes(window), rowsTakingNoMail(SubmissionKind::falsePositive));

    // The greyed box's menu opens the vendor's form for false positives.
    rightClickBox(window, sampleOnly);
    QMenu* menu = window.shownVendorMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().front()).center());
    const std::string_view portal = vendors::vendorAt(sampleOnly).falsePositive.portal;
    EXPECT_EQ(browser.pages(), std::vector<QUrl>{QUrl(QString::fromLatin1(portal.data(), static_cast<qsizetype>(portal.size())))});
    if (noFalsePositivePortal != 0) {
      rightClickBox(window, noFalsePositivePortal);
      EXPECT_EQ(window.shownVendorMenu(), nullptr) << "row " << noFalsePositivePortal << " has no form to offer";
    }
    window.close();
  });

  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(testing::visibleMessageBoxCount(), 0) << "every page was taken";
}

struct KindSendCase {
  const char* name;
  SubmissionKind kind;
  // Ticks boxes and chooses the kind as the user does; the rows whose
  // mailboxes the mail must go to.
  std::function<Rows(MainWindow&)> choose;
};

void PrintTo(const KindSendCase& sendCase, std::ostream* out) { *out << sendCase.name; }

class KindSendTest : public ProgramTest, public ::testing::WithParamInterface<KindSendCase> {};

// On the wire: exactly the mailboxes, for the kind chosen, of the rows
// ticked when Send is pressed.
TEST_P(KindSendTest, SendGoesToTheTickedRowsMailboxesForTheKind) {
  const KindSendCase& sendCase = GetParam();
  vusk::test::TestRelay relay;
  settings = test::programSettingsWithDirectoryMailboxes();
  useRelay(relay);
  Program program(settings, programDir.path());
  const QString sample = makeSample();

  Rows mailedRows, tickedWhenSent;
  QString resultText;
  const int exitCode = runWith(program, [&] {
    ASSERT_TRUE(waitForIndicator(program, "成功连接vusk样本提交体系"));
    MainWindow& window = program.window();
    mailedRows = sendCase.choose(window);
    tickedWhenSent = tickedBoxes(window);
    chooseFileWhenAsked(program, sample);
    control<QPushButton>(window, "按钮1")->click();
    window.replyAddressEdit().setText(QStringLiteral("me@example.test"));
    QTest::mouseClick(control<QPushButton>(window, "按钮2"), Qt::LeftButton);
    QMessageBox* result = waitForMessageBox(10000);
    ASSERT_NE(result, nullptr);
    resultText = result->text();
    result->button(QMessageBox::Ok)->click();
    window.close();
  });

  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(resultText, utf8("发送成功"));
  EXPECT_EQ(tickedWhenSent, mailedRows);
  std::set<std::string> expected;
  for (const int row : mailedRows) expected.insert(std::string(vendors::vendorAt(row).route(sendCase.kind).mailbox));
  const auto messages = relay.messages();
  ASSERT_EQ(messages.size(), 1u) << relay.output();
  EXPECT_EQ(std::set<std::string>(messages[0].recipients.begin(), messages[0].recipients.end()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, KindSendTest,
    ::testing::Values(
        KindSendCase{"SelectAllFalsePositivesLessOne", SubmissionKind::falsePositive,
                     [](MainWindow& window) {
                       chooseKind(window, SubmissionKind::falsePositive);
                       QTest::mouseClick(control<QPushButton>(window, "按钮4"), Qt::LeftButton);
                       Rows rows = rowsTakingMail(SubmissionKind::falsePositive);
                       const int untick = bothKindsRow();
                       clickBox(window, untick);
                       rows.erase(untick);
                       return rows;
                     }},
        KindSendCase{"SampleTicksSentAsFalsePositive", SubmissionKind::falsePositive,
                     [](MainWindow& window) {
                       clickBox(window, sampleOnlyRow());
                       clickBox(window, bothKindsRow());
                       chooseKind(window, SubmissionKind::falsePositive);
                       return Rows{bothKindsRow()};
                     }},
        KindSendCase{"SelectAllSamples", SubmissionKind::sample,
                     [](MainWindow& window) {
                       QTest::mouseClick(control<QPushButton>(window, "按钮4"), Qt::LeftButton);
                       return rowsTakingMail(SubmissionKind::sample);
                     }}),
    [](const ::testing::TestParamInfo<KindSendCase>& info) { return info.param.name; });

TEST_F(ProgramTest, ClosingWhileTheLogInWaitsForASilentServerEndsWithinOneSecond) {
  ScriptedPeer peer;
  peer.addConnection(PeerScript().silence(30s));
  settings.port = peer.port();
  settings.replyTimeoutMs = 20000;
  Program program(settings, programDir.path());

  QElapsedTimer sinceClose;
  const int exitCode = runWith(program, [&] {
    QTest::qWait(200);
    EXPECT_EQ(program.window().connectionIndicator().text(), utf8("连接服务器中.."));
    sinceClose.start();
    program.window().close();
  });

  EXPECT_LT(sinceClose.elapsed(), 1000);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(testing::visibleMessageBoxCount(), 0);
}

TEST_F(ProgramTest, ClosingWhileASendWaitsForASilentServerEndsWithinOneSecond) {
  ScriptedPeer peer;
  peer.addConnection(test::programLoggedIn()
                         .expect("MAIL FROM:", "250 ok\r\n")
                         .expect("RCPT TO:", "250 ok\r\n")
                         .expect("DATA")
                         .silence(30s));
  settings.port = peer.port();
  settings.replyTimeoutMs = 20000;
  Program program(settings, programDir.path());
  const QString sample = makeSample();

  QElapsedTimer sinceClose;
  const int exitCode = runWith(program, [&] {
    ASSERT_TRUE(waitForIndicator(program, "成功连接vusk样本提交体系"));
    pressSendForOneVendor(program, sample);
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::linesStartingWith(peer.lines(0), "DATA") == 1u; }, 5000));
    sinceClose.start();
    program.window().close();
  });

  EXPECT_LT(sinceClose.elapsed(), 1000);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(testing::visibleMessageBoxCount(), 0);
}

TEST_F(ProgramTest, CopyPutsThePasswordOnTheClipboardAndSaysSo) {
  ScriptedPeer peer;
  peer.addConnection(test::programLoggedIn().expect("QUIT", "221 bye\r\n"));
  settings.port = peer.port();
  Program program(settings, programDir.path());
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));

  QString boxText;
  const int exitCode = runWith(program, [&] {
    QTimer::singleShot(0, &program.window(), [&] {
      if (QMessageBox* box = waitForMessageBox()) {
        boxText = box->text();
        box->button(QMessageBox::Ok)->click();
      }
    });
    control<QPushButton>(program.window(), "按钮3")->click();
    program.window().close();
  });

  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("qelmo"));
  EXPECT_EQ(boxText, utf8("成功将密码 qelmo 复制到剪辑版"));
}

}  // namespace
}  // namespace vusk::shell
