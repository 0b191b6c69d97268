// The account set-up dialog on the real widgets, against the project's
// relay and the system's keyring: the first run without settings, the
// set-up opened again from the window, a wrong secret, and no keyring.
// SetupWithKeyring runs beside a private GNOME Keyring
// (tests/support/with_keyring.sh), SetupWithoutKeyring without a session
// bus.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "credentials/command_secret_source.h"
#include "credentials/keyring.h"
#include "gui_test_support.h"
#include "opened_pages.h"
#include "program_script.h"
#include "qt/main_window.h"
#include "qt/program.h"
#include "qt/program_settings.h"
#include "qt/setup_dialog.h"
#include "qt/text_codec.h"
#include "setup/provider_table.h"
#include "support/oauth_stand_in.h"
#include "support/program_session.h"
#include "support/relay_fixture.h"
#include "support/scripted_peer.h"
#include "wording/describe.h"

namespace vusk::shell {
namespace {

using window::SetupRole;
using workflow::SetupState;

QString words(const std::string& gbk) { return fromGb18030(gbk); }

QString stateText(SetupState::Kind kind) { return words(wording::describe(SetupState{kind})); }

// The set-up dialog on screen, once one shows within `timeoutMs`.
SetupDialog* waitForSetupDialog(int timeoutMs = 10000) {
  SetupDialog* found = nullptr;
  (void)QTest::qWaitFor(
      [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
          if (auto* dialog = qobject_cast<SetupDialog*>(widget); dialog && dialog->isVisible()) found = dialog;
        return found != nullptr;
      },
      timeoutMs);
  return found;
}

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class SetupDialogTest : public ::testing::Test {
 protected:
  SetupDialogTest() {
    useProviderAt(relay.port());
    // In a folder that is not there yet.
    place.options->settingsFile = settingsFile;
    // The keyring is the run's: what an earlier test stored goes.
    (void)credentials::removeSecret(relayEntry());
  }

  // Where the keyring keeps the relay account's secret.
  credentials::KeyringEntry relayEntry() const { return {relay.user(), "127.0.0.1"}; }

  // The tests' own provider: every address at vusk.test sends through
  // the server at `port`, in the clear on the loopback.
  void useProviderAt(int port) {
    const std::filesystem::path tableFile = path(QStringLiteral("providers.tsv"));
    std::ofstream(tableFile) << "# the tests' server\nvusk.test\t127.0.0.1\t" << port
                             << "\tnone\t127.0.0.1\t993\timplicit\tauto\tnone\n";
    std::string error;
    std::optional<setup::ProviderTable> table = setup::ProviderTable::load(tableFile, error);
    if (!table) ADD_FAILURE() << error;
    else place.deployerTable = std::make_shared<const setup::ProviderTable>(std::move(*table));
    place.options->proposalSources.deployerTable = place.deployerTable.get();
  }

  std::filesystem::path path(const QString& name) const { return QFile::encodeName(folder.filePath(name)).toStdString(); }

  // The first run, with `script` playing while the set-up dialog is up; a
  // dialog still open after 30 seconds is cancelled.
  std::optional<settings::Settings> firstRun(std::function<void(SetupDialog&)> script) {
    QTimer::singleShot(0, [script] {
      SetupDialog* dialog = waitForSetupDialog();
      ASSERT_NE(dialog, nullptr) << "no set-up dialog";
      script(*dialog);
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
      ADD_FAILURE() << "the set-up dialog was still open after 30 s";
      if (SetupDialog* dialog = waitForSetupDialog(0)) dialog->cancelButton().click();
    });
    watchdog.start(30000);
    return loadProgramSettings(QFile::decodeName(settingsFile.c_str()), folder.path(), place);
  }

  // Types the address as the user does and leaves the field; the servers
  // the provider table gives are filled in.
  static void enterAddress(SetupDialog& dialog, const QString& address) {
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QLineEdit& field = dialog.edit(SetupRole::addressEdit);
    field.setFocus(Qt::MouseFocusReason);
    field.selectAll();
    QTest::keyClicks(&field, address);
    QTest::keyClick(&field, Qt::Key_Tab);
  }

  void expectRelayFilledIn(SetupDialog& dialog) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.edit(SetupRole::smtpPortEdit).text() == QString::number(relay.port()); },
                                10000));
    EXPECT_EQ(dialog.edit(SetupRole::smtpHostEdit).text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(SetupDialog::chosenMode(dialog.tlsChoice(SetupRole::smtpTlsChoice)), mail::TlsMode::none);
    EXPECT_EQ(dialog.edit(SetupRole::imapHostEdit).text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(dialog.edit(SetupRole::imapPortEdit).text(), QStringLiteral("993"));
  }

  static void typeSecretAndTry(SetupDialog& dialog, const QString& secret) {
    QLineEdit& field = dialog.edit(SetupRole::secretEdit);
    // The fields take input again once the look-up has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return field.isEnabled() && dialog.trySaveButton().isEnabled(); }, 10000));
    field.setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(&field, secret);
    QTest::mouseClick(&dialog.trySaveButton(), Qt::LeftButton);
  }

  bool relayLoggedIn() const {
    for (const test::RelaySessionRecord& session : relay.sessions())
      if (session.has("auth-accepted")) return true;
    return false;
  }

  static test::RelayOptions plainRelay() {
    test::RelayOptions options;
    options.tls = test::RelayTls::plain;
    return options;
  }

  test::TestRelay relay{plainRelay()};
  QTemporaryDir folder;
  const std::filesystem::path settingsFile = path(QStringLiteral("config/vusk.conf"));
  SetupPlace place{workflow::AccountSetupOptions{}};
};

using SetupWithKeyring = SetupDialogTest;
using SetupWithoutKeyring = SetupDialogTest;

// The address at the tests' provider and the right secret: the log-in is
// tried at the relay, the secret goes to the keyring, the file names none,
// and the window then logs in with what was written.
TEST_F(SetupWithKeyring, FirstRunSavesTheAccountThenTheWindowLogsIn) {
  QString openingState, title;
  bool addressFocusedAtOpening = false;
  const std::optional<settings::Settings> settings = firstRun([&](SetupDialog& dialog) {
    title = dialog.windowTitle();
    openingState = dialog.stateLine().text();
    addressFocusedAtOpening = dialog.focusWidget() == &dialog.edit(SetupRole::addressEdit);
    enterAddress(dialog, QString::fromStdString(relay.user()));
    expectRelayFilledIn(dialog);
    typeSecretAndTry(dialog, QString::fromStdString(relay.password()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 15000)) << dialog.stateLine().text().toStdString();
  });

  EXPECT_EQ(title, words(std::string(window::setupTitle())));
  EXPECT_EQ(openingState, stateText(SetupState::Kind::enterAccount));
  EXPECT_TRUE(addressFocusedAtOpening);
  ASSERT_TRUE(settings) << "the set-up saved nothing";
  EXPECT_TRUE(relayLoggedIn()) << relay.output();
  ASSERT_TRUE(std::filesystem::exists(settingsFile));
  EXPECT_EQ(std::filesystem::status(settingsFile).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::string written = readFile(settingsFile);
  EXPECT_EQ(written.find("password"), std::string::npos) << written;
  EXPECT_EQ(written.find(relay.password()), std::string::npos) << written;
  EXPECT_EQ(settings->mailbox, relay.user());
  EXPECT_EQ(settings->port, relay.port());
  EXPECT_TRUE(settings->password.empty());
  const credentials::KeyringOutcome stored = credentials::readSecret(credentials::keyringEntryOf(*settings));
  EXPECT_EQ(stored.kind, credentials::KeyringOutcome::Kind::done);
  EXPECT_EQ(stored.secret, relay.password());

  Program program(*settings, folder.path(), place);
  bool connected = false;
  const int exitCode = testing::runProgramWith(program, [&] {
    connected = QTest::qWaitFor([&] { return program.window().connectionIndicator().isChecked(); }, 10000);
    program.window().close();
  });
  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(connected) << program.window().connectionIndicator().text().toStdString();
}

// A wrong secret: the relay's reason in the dialog, nothing written or
// stored, the dialog open for another try; Cancel then ends the first run.
TEST_F(SetupWithKeyring, WrongSecretShowsTheRelaysReasonAndWritesNothing) {
  QString state;
  bool stillOpen = false, tryEnabledAgain = false, secretFocused = false;
  const std::optional<settings::Settings> settings = firstRun([&](SetupDialog& dialog) {
    enterAddress(dialog, QString::fromStdString(relay.user()));
    expectRelayFilledIn(dialog);
    typeSecretAndTry(dialog, QStringLiteral("not-the-password"));
    const QString failed = words(wording::describe(SetupState{SetupState::Kind::logInFailed}));
    const QString prefix = failed.left(failed.indexOf(QChar(0xff1a)) + 1);  // up to the colon
    (void)QTest::qWaitFor(
        [&] { return dialog.stateLine().text().startsWith(prefix) && dialog.trySaveButton().isEnabled(); }, 15000);
    state = dialog.stateLine().text();
    stillOpen = dialog.isVisible();
    tryEnabledAgain = dialog.trySaveButton().isEnabled();
    secretFocused = QApplication::focusWidget() == &dialog.edit(SetupRole::secretEdit);
    QTest::mouseClick(&dialog.cancelButton(), Qt::LeftButton);
  });

  EXPECT_FALSE(settings);
  EXPECT_TRUE(state.contains(QStringLiteral("535"))) << state.toStdString();
  EXPECT_TRUE(stillOpen);
  EXPECT_TRUE(tryEnabledAgain);
  EXPECT_TRUE(secretFocused) << "the secret is there to be typed again, not Cancel";
  EXPECT_TRUE(relay.received("auth-refused")) << relay.output();
  EXPECT_FALSE(relayLoggedIn());
  EXPECT_FALSE(std::filesystem::exists(settingsFile));
  EXPECT_EQ(credentials::readSecret(relayEntry()).kind, credentials::KeyringOutcome::Kind::notFound);
}

// Opened again from the running window (the shortcut, then the indicator's
// menu) with the current account filled in; saved, the window closes and
// the program is to start again with the new settings, which log in.
TEST_F(SetupWithKeyring, OnDemandFromTheWindowSavesAndTheNextRunLogsIn) {
  settings::Settings current = test::programSettings();
  current.port = relay.port();
  current.mailbox = relay.user();
  current.password = relay.password();
  current.imapHost = "127.0.0.1";
  current.imapPort = 993;
  Program program(current, folder.path(), place);
  MainWindow& window = program.window();

  QString menuCaption, shownAddress, shownHost, shownPort;
  bool shortcutOpened = false, closedOnCancel = false;
  const int exitCode = testing::runProgramWith(program, [&] {
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.connectionIndicator().isChecked(); }, 10000));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    SetupDialog* byShortcut = waitForSetupDialog(5000);
    shortcutOpened = byShortcut != nullptr;
    ASSERT_TRUE(byShortcut);
    QTest::mouseClick(&byShortcut->cancelButton(), Qt::LeftButton);
    closedOnCancel = QTest::qWaitFor([&] { return program.setupDialog() == nullptr; }, 5000);

    const QCheckBox& indicator = window.connectionIndicator();
    QTest::mouseClick(window.windowHandle(), Qt::RightButton, {}, indicator.geometry().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.shownIndicatorMenu() != nullptr; }, 5000));
    QMenu* menu = window.shownIndicatorMenu();
    ASSERT_EQ(menu->actions().size(), 1);
    menuCaption = menu->actions().first()->text();
    menu->actions().first()->trigger();
    menu->hide();
    SetupDialog* dialog = waitForSetupDialog(5000);
    ASSERT_TRUE(dialog);
    shownAddress = dialog->edit(SetupRole::addressEdit).text();
    shownHost = dialog->edit(SetupRole::smtpHostEdit).text();
    shownPort = dialog->edit(SetupRole::smtpPortEdit).text();
    dialog->activateWindow();
    typeSecretAndTry(*dialog, QString::fromStdString(relay.password()));
    // The program closes its window to start again.
    (void)QTest::qWaitFor([&] { return !window.isVisible(); }, 15000);
  });

  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(shortcutOpened);
  EXPECT_TRUE(closedOnCancel);
  EXPECT_EQ(menuCaption, QStringLiteral("账户设置..."));
  EXPECT_EQ(shownAddress, QString::fromStdString(relay.user()));
  EXPECT_EQ(shownHost, QStringLiteral("127.0.0.1"));
  EXPECT_EQ(shownPort, QString::number(relay.port()));
  const std::optional<settings::Settings>& next = program.settingsForNextRun();
  ASSERT_TRUE(next) << "the set-up on demand saved nothing";
  EXPECT_TRUE(next->password.empty());
  EXPECT_EQ(readFile(settingsFile).find("password"), std::string::npos);

  Program again(*next, folder.path(), place);
  bool connected = false;
  (void)testing::runProgramWith(again, [&] {
    connected = QTest::qWaitFor([&] { return again.window().connectionIndicator().isChecked(); }, 10000);
    again.window().close();
  });
  EXPECT_TRUE(connected);
}

// The whole program's loop: a set-up on demand that moves the account to
// another server ends the first window's session, and the program starts
// again and logs in there with the settings just written.
TEST_F(SetupWithKeyring, TheProgramStartsAgainAndLogsInWithTheNewServer) {
  test::ScriptedPeer oldServer;
  oldServer.addConnection(test::programLoggedIn().expect("QUIT", "221 bye\r\n"));
  settings::Settings current = test::programSettings();
  current.port = oldServer.port();
  current.mailbox = relay.user();

  const auto shownMainWindow = [](const MainWindow* other) -> MainWindow* {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* window = qobject_cast<MainWindow*>(widget); window && window != other && window->isVisible())
        return window;
    return nullptr;
  };
  MainWindow* first = nullptr;
  bool firstConnected = false, secondConnected = false;
  QTimer::singleShot(0, [&] {
    ASSERT_TRUE(QTest::qWaitFor([&] { return (first = shownMainWindow(nullptr)) != nullptr; }, 5000));
    firstConnected = QTest::qWaitFor([&] { return first->connectionIndicator().isChecked(); }, 10000);
    first->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(first));
    QTest::keyClick(first, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    SetupDialog* dialog = waitForSetupDialog(5000);
    ASSERT_TRUE(dialog);
    // The user moves the account to the relay's port.
    QLineEdit& port = dialog->edit(SetupRole::smtpPortEdit);
    port.setFocus(Qt::MouseFocusReason);
    port.selectAll();
    QTest::keyClicks(&port, QString::number(relay.port()));
    typeSecretAndTry(*dialog, QString::fromStdString(relay.password()));
    (void)QTest::qWaitFor([&] { return !first->isVisible(); }, 15000);
    // The next window comes once this one's event loop has ended.
    QTimer::singleShot(300, [&] {
      MainWindow* second = nullptr;
      if (!QTest::qWaitFor([&] { return (second = shownMainWindow(nullptr)) != nullptr; }, 5000)) return;
      secondConnected = QTest::qWaitFor([&] { return second->connectionIndicator().isChecked(); }, 10000);
      second->close();
    });
  });
  QTimer watchdog;
  QObject::connect(&watchdog, &QTimer::timeout, [] {
    ADD_FAILURE() << "the program was still running after 30 s";
    QCoreApplication::exit(99);
  });
  watchdog.start(30000);

  EXPECT_EQ(runProgram(current, folder.path(), place), 0);
  EXPECT_TRUE(firstConnected);
  EXPECT_TRUE(secondConnected);
  EXPECT_TRUE(oldServer.waitUntilScriptsEnded(1));
  int logIns = 0;
  for (const test::RelaySessionRecord& session : relay.sessions()) logIns += session.has("auth-accepted") ? 1 : 0;
  EXPECT_EQ(logIns, 2) << "the trial log-in, then the new window's" << relay.output();
  EXPECT_EQ(readFile(settingsFile).find("password"), std::string::npos);
}

// A provider that takes OAuth 2.0 alone, with the deployer's client in the
// file the program finds (and no account in it yet): the dialog asks for
// no secret, shows the provider's code and page and hands the page to the
// browser, and once the user has authorized the program there, the relay
// takes the access token and the file keeps the client; the window then
// logs in with a fresh token. A declined authorization is named, and
// nothing is written.
class SetupAuthorization : public SetupDialogTest {
 protected:
  static constexpr const char* kAccessToken = "ya29.access-token-of-the-dialog-test";

  SetupAuthorization() {
    const std::filesystem::path tableFile = path(QStringLiteral("oauth-providers.tsv"));
    std::ofstream(tableFile) << "vusk.test\t127.0.0.1\t" << tokenRelay.port()
                             << "\tnone\t127.0.0.1\t993\timplicit\txoauth2\toauth-only\n";
    std::string error;
    std::optional<setup::ProviderTable> table = setup::ProviderTable::load(tableFile, error);
    if (!table) ADD_FAILURE() << error;
    else place.deployerTable = std::make_shared<const setup::ProviderTable>(std::move(*table));
    (void)credentials::removeSecret(entry());
  }
  ~SetupAuthorization() override { (void)credentials::removeSecret(entry()); }

  // The file as the deployer ships it, and the set-up's place as the
  // program makes it for that file.
  void deploy(const std::string& clientId) {
    std::filesystem::create_directories(settingsFile.parent_path());
    std::ofstream(settingsFile) << "ca_file = " << provider.authorityFile().string() << "\noauth_provider = custom\n"
                                << "oauth_client_id = " << clientId << "\noauth_device_endpoint = "
                                << provider.deviceEndpoint() << "\noauth_token_endpoint = " << provider.tokenEndpoint()
                                << "\noauth_scope = https://mail.vusk.test/ offline_access\n";
    place.options = workflow::accountSetupOptionsFor(settingsFile, path(QString()), place.deployerTable.get());
    ASSERT_TRUE(place.options && place.options->oauth);
    place.options->proposalSources.askDns = false;
  }

  credentials::KeyringEntry entry() const { return {tokenRelay.user(), "oauth2:" + provider.tokenEndpoint()}; }

  static test::RelayOptions tokenCheckingRelay() {
    test::RelayOptions options;
    options.tls = test::RelayTls::plain;
    options.authMechanisms = "XOAUTH2";
    options.password = kAccessToken;
    return options;
  }

  // Enters the address and presses "try and save" with the secret field
  // empty; the state line's text once it shows the code.
  static QString authorize(SetupDialog& dialog, QString& note) {
    enterAddress(dialog, QStringLiteral("submitter@vusk.test"));
    (void)QTest::qWaitFor([&] { return dialog.trySaveButton().isEnabled() && !dialog.noteLine().text().isEmpty(); },
                          10000);
    note = dialog.noteLine().text();
    QTest::mouseClick(&dialog.trySaveButton(), Qt::LeftButton);
    (void)QTest::qWaitFor([&] { return dialog.stateLine().text().contains(QStringLiteral("WDJB-MJHT")); }, 10000);
    return dialog.stateLine().text();
  }

  test::TestRelay tokenRelay{tokenCheckingRelay()};
  test::OAuthStandIn provider{kAccessToken};
};

using SetupAuthorizationWithKeyring = SetupAuthorization;

TEST_F(SetupAuthorizationWithKeyring, ShowsTheCodeOpensThePageAndLogsInWithTheToken) {
  deploy("quick-client");
  testing::OpenedPages opened;
  QString note, waiting;
  bool selectable = false;
  const std::optional<settings::Settings> settings = firstRun([&](SetupDialog& dialog) {
    waiting = authorize(dialog, note);
    selectable = dialog.stateLine().textInteractionFlags().testFlag(Qt::TextSelectableByMouse);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 15000)) << dialog.stateLine().text().toStdString();
  });

  EXPECT_EQ(note, words(wording::describe(setup::ProviderNote::browserAuthorization)));
  const std::string base = provider.tokenEndpoint().substr(0, provider.tokenEndpoint().rfind('/'));
  EXPECT_TRUE(waiting.contains(QString::fromStdString(base + "/activate"))) << waiting.toStdString();
  EXPECT_TRUE(selectable) << "the code can be selected and copied";
  ASSERT_EQ(opened.pages().size(), 1u);
  EXPECT_EQ(opened.pages().front().toString().toStdString(), base + "/activate?user_code=WDJB-MJHT");
  ASSERT_TRUE(settings) << "the set-up saved nothing: " << provider.output();
  EXPECT_EQ(settings->oauth.provider, settings::OAuthProvider::custom);
  EXPECT_EQ(settings->auth, mail::AuthMechanism::xoauth2);
  const std::string written = readFile(settingsFile);
  EXPECT_NE(written.find("oauth_client_id = quick-client"), std::string::npos) << written;
  for (const char* secret : {"password", "refresh-", kAccessToken})
    EXPECT_EQ(written.find(secret), std::string::npos) << written;
  EXPECT_EQ(credentials::readSecret(entry()).kind, credentials::KeyringOutcome::Kind::done);

  // The window's own log-in, with a token refreshed once more.
  Program program(*settings, folder.path(), place);
  bool connected = false;
  (void)testing::runProgramWith(program, [&] {
    connected = QTest::qWaitFor([&] { return program.window().connectionIndicator().isChecked(); }, 10000);
    program.window().close();
  });
  EXPECT_TRUE(connected) << program.window().connectionIndicator().text().toStdString();
  int logIns = 0;
  for (const test::RelaySessionRecord& session : tokenRelay.sessions()) logIns += session.has("auth-accepted") ? 1 : 0;
  EXPECT_EQ(logIns, 2) << "the trial log-in, then the window's" << tokenRelay.output();
}

TEST_F(SetupAuthorizationWithKeyring, ADeclinedAuthorizationIsShownAndNothingIsWritten) {
  deploy("denying-client");
  const std::string deployed = readFile(settingsFile);
  testing::OpenedPages opened;
  QString note, refusal;
  bool stillOpen = false;
  const std::optional<settings::Settings> settings = firstRun([&](SetupDialog& dialog) {
    (void)authorize(dialog, note);
    const QString failed = stateText(SetupState::Kind::authorizationFailed);
    const QString prefix = failed.left(failed.indexOf(QChar(0xff1a)) + 1);  // up to the colon
    (void)QTest::qWaitFor(
        [&] { return dialog.stateLine().text().startsWith(prefix) && dialog.trySaveButton().isEnabled(); }, 15000);
    refusal = dialog.stateLine().text();
    stillOpen = dialog.isVisible();
    QTest::mouseClick(&dialog.cancelButton(), Qt::LeftButton);
  });

  EXPECT_FALSE(settings);
  EXPECT_TRUE(stillOpen);
  SetupState declined{SetupState::Kind::authorizationFailed};
  declined.secret = {.kind = mail::SecretFault::Kind::tokenRefused,
                     .token = {.kind = mail::TokenFault::Kind::accessDenied, .error = "access_denied"}};
  EXPECT_EQ(refusal, words(wording::describe(declined)));
  EXPECT_EQ(opened.pages().size(), 1u);
  EXPECT_EQ(readFile(settingsFile), deployed);
  EXPECT_EQ(credentials::readSecret(entry()).kind, credentials::KeyringOutcome::Kind::notFound);
  EXPECT_TRUE(tokenRelay.sessions().empty());
}

// Without a keyring the dialog says so and asks whether the file may keep
// the secret: yes writes it into the private file, no writes nothing.
TEST_F(SetupWithoutKeyring, TheDialogSaysSoAndAsksAboutTheFile) {
  const struct {
    const char* name;
    bool answerYes;
  } cases[] = {{"yes", true}, {"no", false}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    std::filesystem::remove(settingsFile);
    QString question, stateWhileAsked, stateAfter;
    const std::optional<settings::Settings> settings = firstRun([&](SetupDialog& dialog) {
      enterAddress(dialog, QString::fromStdString(relay.user()));
      expectRelayFilledIn(dialog);
      typeSecretAndTry(dialog, QString::fromStdString(relay.password()));
      QMessageBox* box = testing::waitForMessageBox(15000);
      ASSERT_NE(box, nullptr) << dialog.stateLine().text().toStdString();
      question = box->text();
      stateWhileAsked = dialog.stateLine().text();
      box->button(each.answerYes ? QMessageBox::Ok : QMessageBox::Cancel)->click();
      if (each.answerYes) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 10000)) << dialog.stateLine().text().toStdString();
        return;
      }
      (void)QTest::qWaitFor([&] { return dialog.stateLine().text() == stateText(SetupState::Kind::notSaved); }, 10000);
      stateAfter = dialog.stateLine().text();
      QTest::mouseClick(&dialog.cancelButton(), Qt::LeftButton);
    });

    EXPECT_EQ(question, words(wording::describeKeepSecretInFile(mail::KeyringProblem::noSession)));
    SetupState asking{SetupState::Kind::askingKeepInFile};
    asking.keyringProblem = mail::KeyringProblem::noSession;
    EXPECT_EQ(stateWhileAsked, words(wording::describe(asking)));
    EXPECT_TRUE(relayLoggedIn()) << "the log-in is tried before the question";
    if (each.answerYes) {
      ASSERT_TRUE(settings);
      EXPECT_EQ(settings->password, relay.password());
      EXPECT_EQ(std::filesystem::status(settingsFile).permissions() & std::filesystem::perms::all,
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    } else {
      EXPECT_FALSE(settings);
      EXPECT_EQ(stateAfter, stateText(SetupState::Kind::notSaved));
      EXPECT_FALSE(std::filesystem::exists(settingsFile));
    }
  }
}

// Cancel while the server keeps the trial log-in waiting: the dialog ends
// at once, the first run gives nothing, and nothing is written.
TEST_F(SetupWithoutKeyring, CancelWhileTheLogInWaitsEndsAtOnceAndWritesNothing) {
  using namespace std::chrono_literals;
  test::ScriptedPeer silent;
  silent.addConnection(test::PeerScript().silence(30s));
  useProviderAt(silent.port());
  QElapsedTimer sinceCancel;
  bool busyWhileTrying = false;
  const std::optional<settings::Settings> settings = firstRun([&](SetupDialog& dialog) {
    enterAddress(dialog, QString::fromStdString(relay.user()));
    typeSecretAndTry(dialog, QString::fromStdString(relay.password()));
    (void)QTest::qWaitFor([&] { return dialog.stateLine().text() == stateText(SetupState::Kind::tryingLogIn); }, 5000);
    QTest::qWait(200);
    busyWhileTrying = !dialog.trySaveButton().isEnabled() && !dialog.edit(SetupRole::secretEdit).isEnabled() &&
                      dialog.cancelButton().isEnabled();
    sinceCancel.start();
    QTest::keyClick(&dialog.edit(SetupRole::secretEdit), Qt::Key_Escape);
  });
  EXPECT_LT(sinceCancel.elapsed(), 1000);
  EXPECT_TRUE(busyWhileTrying) << "the fields and the button take no input while the log-in runs";
  EXPECT_FALSE(settings);
  EXPECT_FALSE(std::filesystem::exists(settingsFile));
}

// An address at a provider of the program's own table: its servers, the
// state that says where they came from, and the provider's note on what
// the password field takes.
TEST_F(SetupWithoutKeyring, AProvidersServersAndNoteAreShownForItsAddress) {
  QString host, port, imapHost, note, state;
  mail::TlsMode tls = mail::TlsMode::none;
  const std::optional<settings::Settings> settings = firstRun([&](SetupDialog& dialog) {
    enterAddress(dialog, QStringLiteral("someone@QQ.com"));
    (void)QTest::qWaitFor([&] { return dialog.trySaveButton().isEnabled() && !dialog.noteLine().text().isEmpty(); },
                          10000);
    host = dialog.edit(SetupRole::smtpHostEdit).text();
    port = dialog.edit(SetupRole::smtpPortEdit).text();
    tls = SetupDialog::chosenMode(dialog.tlsChoice(SetupRole::smtpTlsChoice));
    imapHost = dialog.edit(SetupRole::imapHostEdit).text();
    note = dialog.noteLine().text();
    state = dialog.stateLine().text();
    QTest::mouseClick(&dialog.cancelButton(), Qt::LeftButton);
  });
  EXPECT_FALSE(settings);
  EXPECT_EQ(host, QStringLiteral("smtp.qq.com"));
  EXPECT_EQ(port, QStringLiteral("465"));
  EXPECT_EQ(tls, mail::TlsMode::implicit);
  EXPECT_EQ(imapHost, QStringLiteral("imap.qq.com"));
  EXPECT_EQ(note, words(wording::describe(setup::ProviderNote::authorisationCode)));
  EXPECT_EQ(state, stateText(SetupState::Kind::proposedFromTable));
}

}  // namespace
}  // namespace vusk::shell
