// The results list against a real provider: the program sends from its
// window through Postfix to three vendors, of which two take the copy and
// one is an unknown user that the delivery bounces; the notices Postfix
// sends back to the account are read over Dovecot's IMAP into the list's
// rows, and the account's mailbox is left as it was.
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gui_test_support.h"
#include "mail/imap/mailbox_watch.h"
#include "program_script.h"
#include "qt/main_window.h"
#include "qt/program.h"
#include "qt/program_settings.h"
#include "qt/results_list_window.h"
#include "qt/text_codec.h"
#include "running_provider.h"
#include "shown_results_lists.h"
#include "tracking/delivery_tracker.h"
#include "wording/describe.h"
#include "workflow/report.h"

namespace vusk::shell {
namespace {

using namespace std::chrono_literals;
using testing::cellsOf;
using testing::control;
using testing::shownResultsLists;
using testing::waitForMessageBox;
using tracking::Verdict;
using tracking::VendorVerdict;

// Vendor 9's copy goes to a user its domain does not have.
constexpr int kBouncedRow = 9;
const std::string kUnknownUser = "nobody@vendor09.test";
// Answers go elsewhere: then a delivery is final, and the watch ends as
// soon as every vendor has one.
const QString kReplyElsewhere = QStringLiteral("analyst@example.org");

QString shown(const std::string& gb18030) { return fromGb18030(gb18030); }

QStringList shownCells(const VendorVerdict& verdict, int watchedMinutes) {
  QStringList cells;
  for (const std::string& cell : wording::resultCells(verdict, watchedMinutes)) cells << shown(cell);
  return cells;
}

const QString& watchEndedLine() {
  static const QString line =
      shown(wording::describe(mail::imap::WatchOutcome{.kind = mail::imap::WatchOutcome::Kind::ended}));
  return line;
}

// What the user saw of a send and of the list it opened.
struct SeenSend {
  QString indicator;
  QString resultBox;
  std::vector<QStringList> rows;
  QString watchLine;
};

class ResultsListProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = test::RunningProvider::whyItCannotRun()) GTEST_SKIP() << *why;
    provider.emplace();
  }

  // The account on the provider, its inbox read over implicit TLS, and
  // every vendor at the provider's mailbox for it but vendor 9.
  QString writeSettings() {
    const QString path = programDir.filePath(QStringLiteral("vusk.conf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    // It holds the password: the program takes it only when its owner alone may read it.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    std::string lines = "host = 127.0.0.1\nport = " + std::to_string(provider->submissionPort()) +
                        "\ntls = starttls\nca_file = " + provider->caFile() + "\nmailbox = " + provider->account() +
                        "\npassword = " + provider->password() +
                        "\nimap_port = " + std::to_string(provider->imapsPort()) + "\n";
    for (const auto& [row, mailbox] : provider->vendorMailboxes())
      lines += "vendor." + std::to_string(row) + " = " + (row == kBouncedRow ? kUnknownUser : mailbox) + "\n";
    file.write(lines.data(), static_cast<qint64>(lines.size()));
    return path;
  }

  QString makeSample() { return testing::makeSampleIn(QDir(programDir.path())); }

  // As the user: ticks `rows`, picks the sample, gives the reply address,
  // sends and answers the result; then waits for the list's watch to end
  // (a minute at most) and reads the list.
  SeenSend sendAndWatch(MainWindow& window, const std::vector<int>& rows) {
    SeenSend seen;
    const QString connected = shown(wording::describe(workflow::Indicator::connected));
    (void)QTest::qWaitFor([&] { return window.connectionIndicator().text() == connected; }, 20000);
    seen.indicator = window.connectionIndicator().text();
    if (seen.indicator != connected) return seen;

    for (const int row : rows) QTest::mouseClick(&window.vendorBox(row), Qt::LeftButton, {}, QPoint(6, 14));
    testing::chooseFileWhenAsked(window, makeSample());
    control<QPushButton>(window, "按钮1")->click();
    window.replyAddressEdit().setText(kReplyElsewhere);
    QTest::mouseClick(control<QPushButton>(window, "按钮2"), Qt::LeftButton);
    QMessageBox* result = waitForMessageBox(30000);
    if (!result) return seen;
    seen.resultBox = result->text();
    result->button(QMessageBox::Ok)->click();

    if (!QTest::qWaitFor([] { return shownResultsLists().size() == 1; }, 10000)) return seen;
    const QPointer<ResultsListWindow> list = shownResultsLists().front();
    (void)QTest::qWaitFor([&] { return !list || list->watchLine().text() == watchEndedLine(); }, 60000);
    if (!list) return seen;
    for (int row = 0; row < list->table().rowCount(); ++row) seen.rows.push_back(cellsOf(*list, row));
    seen.watchLine = list->watchLine().text();
    return seen;
  }

  QTemporaryDir programDir;
  std::optional<test::RunningProvider> provider;
};

TEST_F(ResultsListProviderTest, ListShowsTwoVendorsDeliveredAndOneBouncedAndTheMailboxStaysUnread) {
  const std::optional<settings::Settings> settings = loadProgramSettings(writeSettings(), programDir.path(), SetupPlace{});
  ASSERT_TRUE(settings);
  Program program(*settings, programDir.path());

  SeenSend seen;
  const int exitCode = testing::runProgramWith(
      program,
      [&] {
        seen = sendAndWatch(program.window(), {4, 6, kBouncedRow});
        program.window().close();
      },
      120s);

  EXPECT_EQ(exitCode, 0);
  ASSERT_EQ(seen.indicator, shown(wording::describe(workflow::Indicator::connected)));
  ASSERT_EQ(seen.resultBox, shown(wording::describe(workflow::SendOutcome{.kind = workflow::SendOutcome::Kind::sent})));
  const auto vendorMailbox = [&](int row) { return provider->vendorMailboxes().at(row); };
  const std::vector<QStringList> expected{
      shownCells({.row = 4, .address = vendorMailbox(4), .verdict = Verdict::delivered}, settings->trackMinutes),
      shownCells({.row = 6, .address = vendorMailbox(6), .verdict = Verdict::delivered}, settings->trackMinutes),
      shownCells({.row = kBouncedRow,
                  .address = kUnknownUser,
                  .verdict = Verdict::bounced,
                  .status = "5.1.1",
                  .detail = "unknown user: \"" + kUnknownUser + "\""},
                 settings->trackMinutes),
  };
  EXPECT_EQ(seen.rows, expected);
  EXPECT_EQ(seen.watchLine, watchEndedLine()) << "the watch ends once every vendor's verdict is final";

  // The notices are still in the account's mailbox, unread and undeleted.
  // (Postfix logs a delivery a moment after its file appears.)
  (void)QTest::qWaitFor([&] { return provider->deliveriesToAccount() >= 2; }, 10000);
  const int delivered = provider->deliveriesToAccount();
  const std::map<int, std::string> inbox = provider->inboxFlags();
  EXPECT_GE(delivered, 2) << "a success notice and a bounce at least";
  EXPECT_GE(static_cast<int>(inbox.size()), delivered) << "a message delivered to the account is gone";
  for (const auto& [uid, flags] : inbox) {
    EXPECT_EQ(flags.find("\\Seen"), std::string::npos) << "message " << uid << ": " << flags;
    EXPECT_EQ(flags.find("\\Deleted"), std::string::npos) << "message " << uid << ": " << flags;
  }
}

}  // namespace
}  // namespace vusk::shell
