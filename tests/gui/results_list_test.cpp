// The results list after a send: its window as the bridge opens and fills
// it from a worker's thread, and the whole way from Send through a real
// relay to a watch of the mailbox that cannot connect or that hangs, with
// the list's close ending its watch.
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "gui_test_support.h"
#include "mail/net/socket_platform.h"
#include "program_script.h"
#include "shown_results_lists.h"
#include "qt/main_window.h"
#include "qt/program.h"
#include "qt/results_list_window.h"
#include "qt/text_codec.h"
#include "qt/window_bridge.h"
#include "support/peer_socket.h"
#include "support/program_session.h"
#include "support/relay_fixture.h"
#include "support/scripted_peer.h"
#include "support/test_certificates.h"
#include "support/text_encoding.h"
#include "wording/describe.h"
#include "workflow/session.h"

namespace vusk::shell {
namespace {

using namespace std::chrono_literals;
using testing::cellsOf;
using testing::control;
using testing::shownResultsLists;
using testing::waitForMessageBox;
using tracking::Verdict;
using tracking::VendorVerdict;
using WatchKind = mail::imap::WatchOutcome::Kind;

QString utf8(const char* text) { return QString::fromUtf8(text); }

const QStringList kCaptions{utf8("厂商"), utf8("邮箱"), utf8("结果")};
const QString kWatchingFifteenMinutes = utf8("正在查看收件箱中的回执，最多15分钟…");

QStringList captionsOf(const ResultsListWindow& list) {
  QStringList captions;
  for (int column = 0; column < list.table().columnCount(); ++column)
    captions << list.table().horizontalHeaderItem(column)->text();
  return captions;
}

// The text a cell's tooltip shows: Qt draws one that looks like markup as
// markup.
QString shownTooltip(const QTableWidgetItem& cell) {
  const QString tooltip = cell.toolTip();
  if (!Qt::mightBeRichText(tooltip)) return tooltip;
  QTextDocument drawn;
  drawn.setHtml(tooltip);
  return drawn.toPlainText();
}

bool waitForShownLists(std::size_t count) {
  return QTest::qWaitFor([&] { return shownResultsLists().size() == count; }, 10000);
}

// A port on 127.0.0.1 where nothing listens: a connection is refused at once.
int closedPort() {
  const auto listener = test::peer::listenOnLoopback(0);
  mail::net::closeSocket(listener.socket);
  return listener.port;
}

VendorVerdict waitingFor(int row, const char* address) { return {.row = row, .address = address}; }

// --- The bridge and the list's window ---------------------------------------

class ResultsListBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  // Runs `work` on a thread of its own, as a send worker, while this (the
  // window's) thread keeps serving events.
  void onWorker(const std::function<void()>& work) {
    auto done = std::async(std::launch::async, work);
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.wait_for(0s) == std::future_status::ready; }, 10000));
    done.get();
  }

  // Opens list `listId` for vendors 1 and 14 from a worker; the list once shown.
  ResultsListWindow* openFromWorker(int listId) {
    onWorker([&] {
      bridge.openResultsList(listId, {waitingFor(1, "virus@trend.test"), waitingFor(14, "newvirus@kaspersky.test")}, 15);
    });
    (void)QTest::qWaitFor([&] { return bridge.resultsList(listId) && bridge.resultsList(listId)->isVisible(); }, 5000);
    return bridge.resultsList(listId);
  }

  MainWindow window;
  WindowBridge bridge{window};
};

TEST_F(ResultsListBridgeTest, OpensAWindowOfItsOwnAsDescribedAndLeavesTheMainWindowUsable) {
  ResultsListWindow* list = openFromWorker(7);
  ASSERT_NE(list, nullptr);
  QTableWidget& table = list->table();

  EXPECT_EQ(list->windowTitle(), utf8("提交结果"));
  EXPECT_TRUE(list->isWindow());
  EXPECT_EQ(list->parentWidget(), nullptr) << "an owner would keep it above the main window";
  EXPECT_FALSE(list->isModal());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // Offscreen windows have no frame, so the client area is the outer size.
  EXPECT_EQ(list->frameGeometry().size(), QSize(680, 320));
  EXPECT_EQ(captionsOf(*list), kCaptions);
  EXPECT_EQ(table.columnWidth(0), 110);
  EXPECT_EQ(table.columnWidth(1), 210);
  EXPECT_EQ(table.columnWidth(2), table.viewport()->width() - 320) << "the last column takes what is left";
  ASSERT_EQ(table.rowCount(), 2);
  EXPECT_EQ(cellsOf(*list, 0), (QStringList{utf8("趋势科技"), utf8("virus@trend.test"), utf8("等待回音")}));
  EXPECT_EQ(cellsOf(*list, 1), (QStringList{utf8("卡巴斯基"), utf8("newvirus@kaspersky.test"), utf8("等待回音")}));
  EXPECT_EQ(list->watchLine().text(), kWatchingFifteenMinutes);

  // Read-only, whole rows.
  EXPECT_EQ(table.editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_FALSE(table.item(0, 2)->flags() & Qt::ItemIsEditable);
  EXPECT_EQ(table.selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_FALSE(table.wordWrap());
  EXPECT_NE(table.textElideMode(), Qt::ElideNone) << "a long cell is cut with an ellipsis";

  // The user may make it larger; the verdicts' column grows with it.
  list->resize(900, 400);
  ASSERT_TRUE(QTest::qWaitFor([&] { return table.columnWidth(2) == table.viewport()->width() - 320; }, 2000));
  EXPECT_GT(table.columnWidth(2), 340 + 200);

  // The main window still works while the list is open.
  QTest::mouseClick(&window.vendorBox(3), Qt::LeftButton, {}, QPoint(6, 14));
  EXPECT_TRUE(window.vendorBox(3).isChecked());
}

// Verdicts come from the watch's thread; each lands in its own list's row,
// worded, with the server's words and a subject in GBK shown as they are.
TEST_F(ResultsListBridgeTest, VerdictsFromAWorkerUpdateTheirRowInPlace) {
  ResultsListWindow* other = openFromWorker(3);
  ResultsListWindow* list = openFromWorker(4);
  ASSERT_NE(other, nullptr);
  ASSERT_NE(list, nullptr);

  const VendorVerdict bounced{.row = 14,
                              .address = "newvirus@kaspersky.test",
                              .verdict = Verdict::bounced,
                              .status = "5.1.1",
                              .detail = "<b>User unknown</b>: <newvirus@kaspersky.test>"};
  const VendorVerdict answered{.row = 1,
                               .address = "virus@trend.test",
                               .verdict = Verdict::answered,
                               .detail = test::encodeUtf8As("GBK", "回复：样本已收到 工单 #4711")};
  onWorker([&] {
    bridge.showVerdict(4, 1, bounced);
    bridge.showVerdict(4, 0, answered);
    bridge.showVerdict(4, 2, answered);  // no such row
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return cellsOf(*list, 0)[2] != utf8("等待回音"); }, 5000));

  EXPECT_EQ(cellsOf(*list, 0),
            (QStringList{utf8("趋势科技"), utf8("virus@trend.test"), utf8("厂商已回复: 回复：样本已收到 工单 #4711")}));
  EXPECT_EQ(cellsOf(*list, 1),
            (QStringList{utf8("卡巴斯基"), utf8("newvirus@kaspersky.test"),
                         utf8("被退回 5.1.1: <b>User unknown</b>: <newvirus@kaspersky.test>")}));
  EXPECT_EQ(list->table().rowCount(), 2);
  EXPECT_EQ(cellsOf(*other, 0)[2], utf8("等待回音")) << "another list's row";
  EXPECT_EQ(cellsOf(*other, 1)[2], utf8("等待回音"));
  EXPECT_EQ(shownTooltip(*list->table().item(1, 2)), cellsOf(*list, 1)[2])
      << "the whole verdict, however narrow the column, and no markup of the server's";

  // No news is worded with the minutes the list was opened with.
  onWorker([&] { bridge.showVerdict(3, 1, {.row = 14, .address = "newvirus@kaspersky.test", .verdict = Verdict::noNews}); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return cellsOf(*other, 1)[2] != utf8("等待回音"); }, 5000));
  EXPECT_EQ(cellsOf(*other, 1)[2], utf8("无回音（已发送，15分钟内未收到退信）"));
}

TEST_F(ResultsListBridgeTest, TheLineBelowSaysHowTheWatchEndedAndShowsMarkupAsItIs) {
  struct Case {
    const char* name;
    mail::imap::WatchOutcome outcome;
    const char* line;
  };
  const Case cases[] = {
      {"ran its course", {.kind = WatchKind::ended}, "查看收件箱已结束"},
      {"refused log-in",
       {.kind = WatchKind::loginRefused, .host = "imap.example.test", .text = "NO <b>[AUTHENTICATIONFAILED]</b>\r\n"},
       "收件服务器(IMAP)拒绝登录 imap.example.test: NO <b>[AUTHENTICATIONFAILED]</b>\\r\\n"},
  };
  int listId = 10;
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    ResultsListWindow* list = openFromWorker(++listId);
    ASSERT_NE(list, nullptr);
    onWorker([&] { bridge.showWatchEnd(listId, each.outcome); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->watchLine().text() != kWatchingFifteenMinutes; }, 5000));
    EXPECT_EQ(list->watchLine().text(), utf8(each.line));
    EXPECT_EQ(list->watchLine().textFormat(), Qt::PlainText);
  }
}

struct CloseCase {
  const char* name;
  std::function<void(ResultsListWindow&)> close;
};

void PrintTo(const CloseCase& closeCase, std::ostream* out) { *out << closeCase.name; }

// How the user closes a list: the close box (Alt+F4 is the same close
// request from the window system) or Esc from the table.
const auto kCloseCases = ::testing::Values(
    CloseCase{"CloseBox", [](ResultsListWindow& list) { list.close(); }},
    CloseCase{"Esc", [](ResultsListWindow& list) {
                list.activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(&list));
                list.table().setFocus();
                QTest::keyClick(&list.table(), Qt::Key_Escape);
              }});

class ResultsListCloseTest : public ResultsListBridgeTest, public ::testing::WithParamInterface<CloseCase> {};

// The user's close deletes the list and names it to the session; what the
// watch still sends for it afterwards is dropped, and other lists stay.
TEST_P(ResultsListCloseTest, ClosedListSaysWhichAndIgnoresLaterCalls) {
  QPointer<ResultsListWindow> first = openFromWorker(1);
  QPointer<ResultsListWindow> second = openFromWorker(2);
  ASSERT_TRUE(first && second);
  QSignalSpy closed(&bridge, &WindowBridge::resultsListClosed);

  GetParam().close(*first);
  ASSERT_EQ(closed.count(), 1);
  EXPECT_EQ(closed.at(0).at(0).toInt(), 1);
  EXPECT_EQ(bridge.resultsList(1), nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 5000)) << "a closed list is deleted";

  onWorker([&] {
    bridge.showVerdict(1, 0, {.row = 1, .address = "virus@trend.test", .verdict = Verdict::delivered});
    bridge.showWatchEnd(1, {.kind = WatchKind::stopped});
  });
  QTest::qWait(50);
  EXPECT_EQ(bridge.resultsList(1), nullptr) << "nothing opens it again";
  EXPECT_EQ(shownResultsLists(), std::vector<ResultsListWindow*>{second.data()});
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(closed.count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Ways, ResultsListCloseTest, kCloseCases,
                         [](const ::testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

// The window's close takes every list with it; that is no user's close of
// a list, and a worker's later list opens nothing.
TEST_F(ResultsListBridgeTest, ListsGoWhenTheWindowClosesAndNoneOpensAfter) {
  QPointer<ResultsListWindow> first = openFromWorker(1);
  QPointer<ResultsListWindow> second = openFromWorker(2);
  ASSERT_TRUE(first && second);
  QSignalSpy closed(&bridge, &WindowBridge::resultsListClosed);

  bridge.beginClosing();
  EXPECT_TRUE(first.isNull());
  EXPECT_TRUE(second.isNull());
  EXPECT_EQ(closed.count(), 0);

  onWorker([&] { bridge.openResultsList(3, {waitingFor(1, "virus@trend.test")}, 15); });
  QTest::qWait(50);
  EXPECT_TRUE(shownResultsLists().empty());
  EXPECT_EQ(bridge.resultsList(3), nullptr);
}

// --- The whole way: Send, the relay, the mailbox ----------------------------

class ResultsListProgramTest : public ::testing::Test {
 protected:
  QString makeSample() { return testing::makeSampleIn(QDir(programDir.path())); }

  // The account on the relay; the mailbox at `imapPort` of the same host.
  void useRelayAndMailboxAt(int imapPort) {
    relay.emplace();
    settings.port = relay->port();
    settings.tls = {mail::TlsMode::starttls, relay->caFile().string()};
    settings.mailbox = relay->user();
    settings.password = relay->password();
    settings.imapHost = "127.0.0.1";
    settings.imapPort = imapPort;
    settings.trackMinutes = 15;
  }

  // Ticks the vendors' boxes and accepts the sample through Browse, as
  // the user does.
  void prepareSubmission(MainWindow& window, const std::vector<int>& rows) {
    for (const int row : rows) QTest::mouseClick(&window.vendorBox(row), Qt::LeftButton, {}, QPoint(6, 14));
    testing::chooseFileWhenAsked(window, makeSample());
    control<QPushButton>(window, "按钮1")->click();
    window.replyAddressEdit().setText(QStringLiteral("me@example.test"));
  }

  // Presses Send and answers its result box; the box's text (none when no
  // box came). No list opens while the box waits for its answer.
  QString sendAndAnswer(MainWindow& window) {
    const std::size_t listsBefore = shownResultsLists().size();
    QTest::mouseClick(control<QPushButton>(window, "按钮2"), Qt::LeftButton);
    QMessageBox* result = waitForMessageBox(10000);
    if (!result) return {};
    QTest::qWait(100);
    EXPECT_EQ(shownResultsLists().size(), listsBefore) << "the list opens once the result is answered";
    const QString text = result->text();
    result->button(QMessageBox::Ok)->click();
    return text;
  }

  bool waitForIndicator(const MainWindow& window) {
    return QTest::qWaitFor(
        [&] { return window.connectionIndicator().text() == utf8("成功连接vusk样本提交体系"); }, 10000);
  }

  QTemporaryDir programDir;
  settings::Settings settings = test::programSettings();
  std::optional<test::TestRelay> relay;
};

// Each send gets a list of its own; closing the main window closes them all.
TEST_F(ResultsListProgramTest, EachSendGetsItsOwnListAndTheListsCloseWithTheWindow) {
  useRelayAndMailboxAt(closedPort());
  Program program(settings, programDir.path());

  std::vector<QPointer<ResultsListWindow>> lists;
  const int exitCode = testing::runProgramWith(program, [&] {
    MainWindow& window = program.window();
    ASSERT_TRUE(waitForIndicator(window));
    prepareSubmission(window, {2});
    EXPECT_EQ(sendAndAnswer(window), utf8("发送成功"));
    ASSERT_TRUE(waitForShownLists(1));
    EXPECT_EQ(sendAndAnswer(window), utf8("发送成功"));
    ASSERT_TRUE(waitForShownLists(2));

    const auto shown = shownResultsLists();
    EXPECT_NE(shown[0]->listId(), shown[1]->listId());
    for (ResultsListWindow* list : shown) {
      lists.emplace_back(list);
      ASSERT_EQ(list->table().rowCount(), 1);
      EXPECT_EQ(cellsOf(*list, 0), (QStringList{utf8("江民科技(KV)"), utf8("vendor2@vendor.test"), utf8("等待回音")}));
      EXPECT_TRUE(QTest::qWaitFor(
          [&] { return list->watchLine().text().startsWith(utf8("无法连接收件服务器(IMAP) 127.0.0.1")); }, 10000))
          << list->watchLine().text().toStdString();
    }
    window.close();
  });

  EXPECT_EQ(exitCode, 0);
  ASSERT_EQ(lists.size(), 2u);
  for (const auto& list : lists) EXPECT_TRUE(list.isNull()) << "closed with the main window";
  EXPECT_TRUE(shownResultsLists().empty());
  EXPECT_EQ(relay->messages().size(), 2u) << relay->output();
}

// Records how each list's watch ended, also after its list was closed, and
// shows it as the bridge does.
class WatchEndRecorder : public WindowBridge {
 public:
  using WindowBridge::WindowBridge;

  void showWatchEnd(int listId, const mail::imap::WatchOutcome& outcome) override {
    {
      std::lock_guard lock(mutex_);
      ends_.insert_or_assign(listId, outcome);
    }
    WindowBridge::showWatchEnd(listId, outcome);
  }

  std::optional<mail::imap::WatchOutcome> endOf(int listId) const {
    std::lock_guard lock(mutex_);
    const auto end = ends_.find(listId);
    return end == ends_.end() ? std::nullopt : std::optional(end->second);
  }

 private:
  mutable std::mutex mutex_;
  std::map<int, mail::imap::WatchOutcome> ends_;
};

// The program's window and session as Program binds them, with the
// watches' ends recorded.
class ResultsListSessionTest : public ResultsListProgramTest {
 protected:
  void SetUp() override { QApplication::setQuitOnLastWindowClosed(false); }

  void TearDown() override {
    if (!session) return;
    window.hide();
    session->shutDown();
  }

  // Starts the session over the settings and shows the window; true once
  // logged in.
  bool start() {
    session.emplace(bridge, settings, QFile::encodeName(programDir.path()).toStdString());
    bindToSession(window, bridge, *session);
    session->startConnecting();
    window.show();
    return waitForIndicator(window);
  }

  // Sends to `rows` and answers the result; the list it opens, once shown.
  ResultsListWindow* sendAndWaitForList(const std::vector<int>& rows) {
    prepareSubmission(window, rows);
    EXPECT_EQ(sendAndAnswer(window), utf8("发送成功"));
    if (!waitForShownLists(1)) return nullptr;
    return shownResultsLists().front();
  }

  // Declared before the session, so that they outlive it.
  std::unique_ptr<test::ScriptedPeer> smtpPeer;
  std::unique_ptr<test::ScriptedPeer> mailboxPeer;
  MainWindow window;
  WatchEndRecorder bridge{window};
  std::optional<workflow::Session> session;
};

// The list shows every ticked vendor waiting, and then why no verdict will
// come: the mailbox's server refused the connection.
TEST_F(ResultsListSessionTest, ListShowsTheVendorsWaitingThenWhyTheMailboxCannotBeRead) {
  useRelayAndMailboxAt(closedPort());
  ASSERT_TRUE(start());

  QPointer<ResultsListWindow> list = sendAndWaitForList({2, 6});
  ASSERT_TRUE(list);
  EXPECT_EQ(list->windowTitle(), utf8("提交结果"));
  EXPECT_EQ(captionsOf(*list), kCaptions);
  ASSERT_EQ(list->table().rowCount(), 2);
  EXPECT_EQ(cellsOf(*list, 0), (QStringList{utf8("江民科技(KV)"), utf8("vendor2@vendor.test"), utf8("等待回音")}));
  EXPECT_EQ(cellsOf(*list, 1), (QStringList{utf8("Avast!"), utf8("vendor6@vendor.test"), utf8("等待回音")}));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  const int listId = list->listId();
  ASSERT_TRUE(QTest::qWaitFor([&] { return bridge.endOf(listId).has_value(); }, 10000));
  const mail::imap::WatchOutcome end = *bridge.endOf(listId);
  EXPECT_EQ(end.kind, WatchKind::connectFailed);
  EXPECT_EQ(end.host, "127.0.0.1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->watchLine().text() != kWatchingFifteenMinutes; }, 5000));
  EXPECT_EQ(list->watchLine().text(), fromGb18030(wording::describe(end)));
  EXPECT_TRUE(list->watchLine().text().startsWith(utf8("无法连接收件服务器(IMAP) 127.0.0.1: ")))
      << list->watchLine().text().toStdString();
  EXPECT_EQ(cellsOf(*list, 0)[2], utf8("等待回音")) << "a watch that never began leaves no verdict";
  EXPECT_EQ(relay->messages().size(), 1u) << relay->output();
}

class ResultsListHangingWatchTest : public ResultsListSessionTest, public ::testing::WithParamInterface<CloseCase> {
 protected:
  // The account on a scripted SMTP server, and a mailbox server that
  // greets over TLS and then never answers.
  void useHangingMailbox() {
    const test::TestCertificateAuthority authority(QFile::encodeName(programDir.path()).toStdString());
    smtpPeer = std::make_unique<test::ScriptedPeer>();
    smtpPeer->addConnection(test::programLoggedIn().serveTransactions());
    test::PeerOptions options;
    options.stepTimeout = 60s;
    options.certificate = authority.issueServerCertificate("imap", {"localhost", "127.0.0.1"});
    mailboxPeer = std::make_unique<test::ScriptedPeer>(options);
    mailboxPeer->addConnection(test::PeerScript().startTls().send("* OK ready\r\n").stall(60s));
    settings.port = smtpPeer->port();
    // The mailbox is read over TLS, its server checked against this CA.
    settings.tls.caFile = authority.certificateFile().string();
    settings.imapHost = "127.0.0.1";
    settings.imapPort = mailboxPeer->port();
    settings.trackMinutes = 15;
  }
};

// Closing the list ends its watch at once, not after the server's silence
// has run out.
TEST_P(ResultsListHangingWatchTest, ClosingTheListStopsItsWatch) {
  useHangingMailbox();
  ASSERT_TRUE(start());
  QPointer<ResultsListWindow> list = sendAndWaitForList({1});
  ASSERT_TRUE(list);
  const int listId = list->listId();
  ASSERT_TRUE(QTest::qWaitFor([&] { return mailboxPeer->connectionCount() == 1; }, 10000));
  QTest::qWait(200);
  ASSERT_FALSE(bridge.endOf(listId)) << "the watch hangs";

  const auto started = std::chrono::steady_clock::now();
  GetParam().close(*list);
  ASSERT_TRUE(QTest::qWaitFor([&] { return bridge.endOf(listId).has_value(); }, 20000));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "not the server's silence running out";
  EXPECT_EQ(bridge.endOf(listId)->kind, WatchKind::stopped);
  EXPECT_TRUE(QTest::qWaitFor([&] { return list.isNull(); }, 5000)) << "a closed list is deleted";
  EXPECT_EQ(bridge.resultsList(listId), nullptr);
  EXPECT_TRUE(window.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Ways, ResultsListHangingWatchTest, kCloseCases,
                         [](const ::testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vusk::shell
