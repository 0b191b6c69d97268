// The account set-up dialog over the real set-up: the address's proposal
// from a deployer's row, the trial log-in at a scripted peer (plain SMTP on
// 127.0.0.1), the server's reason in the dialog, the settings written and
// the secret in the Credential Manager, the fields of the settings in use,
// and the keyring question in the program's box.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "credentials/keyring.h"
#include "mail/mime/base64.h"
#include "mail/reason_texts.h"
#include "setup/provider_table.h"
#include "support/program_session.h"
#include "support/scripted_peer.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"
#include "win32/setup_dialog.h"
#include "win32/wide_text.h"
#include "window/setup_dialog.h"
#include "window_test_support.h"
#include "wording/describe.h"

namespace vusk::win32 {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using test::PeerScript;
using test::ScriptedPeer;
using window::SetupRole;

constexpr char kMailbox[] = "submitter@vusk.test";

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The trial log-in as the peer sees it: the log-in, answered, then QUIT.
PeerScript trialAnswered(const std::string& answer) {
  return test::logInAnswered(answer).expect("QUIT", "221 bye\r\n");
}

class SetupDialogTest : public ::testing::Test {
 protected:
  SetupDialogTest() {
    std::string error;
    // The tests' own provider: the mailbox's domain at the peer, plain SMTP.
    const std::string row = "vusk.test\t127.0.0.1\t" + std::to_string(peer.port()) +
                            "\tnone\t127.0.0.1\t993\timplicit\tauto\tauthorisation-code\n";
    deployerTable = *setup::ProviderTable::parse(row, error);
  }

  workflow::AccountSetupOptions options() const {
    workflow::AccountSetupOptions made;
    made.settingsFile = settingsFile;
    made.proposalSources.deployerTable = &deployerTable;
    made.proposalSources.askDns = false;
    return made;
  }

  // Runs the dialog on this thread with `user` acting on another; a dialog
  // still open 30 s after `user` returned is closed.
  static std::optional<settings::Settings> runWith(SetupDialog& dialog, const std::function<void()>& user) {
    std::atomic<bool> ended{false};
    std::thread userThread([&] {
      if (test::waitUntil([&] { return IsWindowVisible(dialog.handle()) != FALSE; }, 10s)) user();
      if (!test::waitUntil([&] { return ended.load(); }, 30s)) {
        ADD_FAILURE() << "the dialog was still open after 30 s";
        PostMessageW(dialog.handle(), WM_CLOSE, 0, 0);
      }
    });
    std::optional<settings::Settings> written = dialog.run();
    ended = true;
    // The user may still be reading the hidden dialog's controls, which
    // this thread answers.
    std::atomic<bool> joined{false};
    std::thread joiner([&] {
      userThread.join();
      joined = true;
    });
    while (!joined) {
      MSG message{};
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
      std::this_thread::sleep_for(10ms);
    }
    joiner.join();
    return written;
  }

  // Types the address and confirms it with Enter, waits for the proposal,
  // types the secret and presses Enter, as the user does.
  static void enterAccount(SetupDialog& dialog, const wchar_t* secret,
                           const std::function<void()>& proposed = [] {}) {
    const HWND address = dialog.control(SetupRole::addressEdit);
    SetWindowTextW(address, fromUtf8(kMailbox).c_str());
    PostMessageW(address, WM_KEYDOWN, VK_RETURN, 0);
    ASSERT_TRUE(test::waitUntil([&] { return textOf(dialog.control(SetupRole::smtpHostEdit)) == L"127.0.0.1"; }, 10s))
        << "no proposal";
    // The fields take input again once the look-up is over.
    ASSERT_TRUE(test::waitUntil([&] { return IsWindowEnabled(dialog.control(SetupRole::trySaveButton)) != FALSE; }, 10s));
    proposed();
    SetWindowTextW(dialog.control(SetupRole::secretEdit), secret);
    PostMessageW(dialog.control(SetupRole::secretEdit), WM_KEYDOWN, VK_RETURN, 0);
  }

  ScriptedPeer peer;
  setup::ProviderTable deployerTable;
  test::TempFolder folder;
  const std::filesystem::path settingsFile = folder.path() / L"新的" / "vusk.conf";
};

TEST_F(SetupDialogTest, TheRightSecretIsTriedThenTheSettingsAndTheKeyringAreWritten) {
  peer.addConnection(trialAnswered("235 welcome\r\n"));
  SetupDialog dialog(options(), nullptr, nullptr);
  std::wstring note;
  std::wstring port;
  const auto written = runWith(dialog, [&] {
    enterAccount(dialog, L"program-test-password", [&] {
      note = textOf(dialog.control(SetupRole::noteLine));
      port = textOf(dialog.control(SetupRole::smtpPortEdit));
    });
  });

  EXPECT_EQ(port, std::to_wstring(peer.port()));
  EXPECT_EQ(note, fromGb18030(wording::describe(setup::ProviderNote::authorisationCode)));
  ASSERT_TRUE(written) << "not saved: " << toUtf8(textOf(dialog.control(SetupRole::stateLine)));
  EXPECT_EQ(written->mailbox, kMailbox);
  EXPECT_EQ(written->host, "127.0.0.1");
  EXPECT_EQ(written->port, peer.port());
  EXPECT_EQ(written->tls.mode, mail::TlsMode::none);
  EXPECT_TRUE(peer.problems().empty()) << peer.problems().front();
  const std::string text = readFile(settingsFile);
  EXPECT_NE(text.find("mailbox = submitter@vusk.test"), std::string::npos) << text;
  EXPECT_EQ(text.find("password"), std::string::npos) << "the file names no secret:\n" << text;
  const credentials::KeyringOutcome stored = credentials::readSecret({kMailbox, "127.0.0.1"});
  ASSERT_EQ(stored.kind, credentials::KeyringOutcome::Kind::done);
  EXPECT_EQ(stored.secret, "program-test-password");
  credentials::removeSecret({kMailbox, "127.0.0.1"});
}

TEST_F(SetupDialogTest, AWrongSecretShowsTheServersReasonAndWritesNothing) {
  credentials::removeSecret({kMailbox, "127.0.0.1"});
  peer.addConnection(trialAnswered("535 5.7.8 not you\r\n"));
  SetupDialog dialog(options(), nullptr, nullptr);
  std::wstring state;
  bool tryAgainEnabled = false;
  bool stillShown = false;
  const auto written = runWith(dialog, [&] {
    enterAccount(dialog, L"not-the-password");
    const HWND stateLine = dialog.control(SetupRole::stateLine);
    test::waitUntil([&] { return textOf(stateLine).find(L"not you") != std::wstring::npos; }, 10s);
    // The worker lets go of the fields once the reason is shown.
    test::waitUntil([&] { return IsWindowEnabled(dialog.control(SetupRole::trySaveButton)) != FALSE; }, 5s);
    state = textOf(stateLine);
    tryAgainEnabled = IsWindowEnabled(dialog.control(SetupRole::trySaveButton));
    stillShown = IsWindowVisible(dialog.handle());
    PostMessageW(dialog.control(SetupRole::cancelButton), BM_CLICK, 0, 0);
  });

  EXPECT_FALSE(written);
  EXPECT_NE(toUtf8(state).find("535 5.7.8 not you"), std::string::npos) << toUtf8(state);
  EXPECT_TRUE(tryAgainEnabled);
  EXPECT_TRUE(stillShown);
  EXPECT_FALSE(std::filesystem::exists(settingsFile));
  EXPECT_EQ(credentials::readSecret({kMailbox, "127.0.0.1"}).kind, credentials::KeyringOutcome::Kind::notFound);
}

TEST_F(SetupDialogTest, OnDemandTheFieldsHoldTheAccountInUseButNeverItsSecretUntilTheAddressChanges) {
  settings::Settings current = test::programSettings();
  current.port = 2525;
  current.imapHost = "imap.vusk.test";
  current.imapPort = 143;
  current.imapTls = mail::TlsMode::starttls;
  SetupDialog dialog(options(), nullptr, &current);
  const auto comboText = [](HWND combo) {
    const auto index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    std::wstring text(static_cast<std::size_t>(SendMessageW(combo, CB_GETLBTEXTLEN, index, 0)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(SendMessageW(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()))));
    return toUtf8(text);
  };
  std::string shown[8];
  std::wstring portAfterEnter;
  std::wstring portOfOtherAddress;
  const auto written = runWith(dialog, [&] {
    const SetupRole roles[] = {SetupRole::addressEdit,  SetupRole::secretEdit,   SetupRole::smtpHostEdit,
                               SetupRole::smtpPortEdit, SetupRole::imapHostEdit, SetupRole::imapPortEdit};
    for (std::size_t i = 0; i < std::size(roles); ++i) shown[i] = toUtf8(textOf(dialog.control(roles[i])));
    shown[6] = comboText(dialog.control(SetupRole::smtpTlsChoice));
    shown[7] = comboText(dialog.control(SetupRole::imapTlsChoice));
    // The address left as it was: the servers stay the settings' own.
    const HWND address = dialog.control(SetupRole::addressEdit);
    PostMessageW(address, WM_KEYDOWN, VK_RETURN, 0);
    std::this_thread::sleep_for(500ms);
    portAfterEnter = textOf(dialog.control(SetupRole::smtpPortEdit));
    // Another address: the provider's servers.
    SetWindowTextW(address, L"other@vusk.test");
    PostMessageW(address, WM_KEYDOWN, VK_RETURN, 0);
    test::waitUntil([&] { return textOf(dialog.control(SetupRole::smtpPortEdit)) != L"2525"; }, 10s);
    portOfOtherAddress = textOf(dialog.control(SetupRole::smtpPortEdit));
    PostMessageW(dialog.control(SetupRole::cancelButton), WM_KEYDOWN, VK_ESCAPE, 0);
  });

  EXPECT_FALSE(written);
  EXPECT_EQ(shown[0], current.mailbox);
  EXPECT_EQ(shown[1], "");
  EXPECT_EQ(shown[2], "127.0.0.1");
  EXPECT_EQ(shown[3], "2525");
  EXPECT_EQ(shown[4], "imap.vusk.test");
  EXPECT_EQ(shown[5], "143");
  EXPECT_EQ(shown[6], toUtf8(fromGb18030(window::smtpTlsChoices()[0].caption)));  // none
  EXPECT_EQ(shown[7], "STARTTLS");
  EXPECT_EQ(portAfterEnter, L"2525");
  EXPECT_EQ(portOfOtherAddress, std::to_wstring(peer.port()));
  EXPECT_EQ(toUtf8(textOf(dialog.handle())), toUtf8(fromGb18030(window::setupTitle())));
  EXPECT_EQ(peer.connectionCount(), 0u) << "nothing is tried before the user asks";
}

TEST_F(SetupDialogTest, TheKeyringQuestionIsTheProgramsBoxWhichClosingTheDialogAnswersNo) {
  // Windows always has its Credential Manager: the question is asked here
  // through the port, as the set-up asks it from its worker where no
  // keyring runs.
  for (const bool closeTheDialog : {false, true}) {
    SetupDialog dialog(options(), nullptr, nullptr);
    std::atomic<int> given{-1};
    FoundBox seen;
    std::thread worker;
    bool dialogUsable = false;
    const auto written = runWith(dialog, [&] {
      worker = std::thread([&] { given = dialog.askKeepSecretInFile(mail::KeyringProblem::noService) ? 1 : 0; });
      seen = waitForBox();
      dialogUsable = IsWindowEnabled(dialog.handle());
      if (seen.box && !closeTheDialog) answerBox(seen.box, IDOK);
      if (closeTheDialog) PostMessageW(dialog.handle(), WM_CLOSE, 0, 0);
      test::waitUntil([&] { return given.load() != -1; }, 10s);
      if (!closeTheDialog) PostMessageW(dialog.handle(), WM_CLOSE, 0, 0);
    });
    worker.join();
    SCOPED_TRACE(closeTheDialog ? "the dialog closed" : "OK");
    EXPECT_FALSE(written);
    ASSERT_NE(seen.box, nullptr);
    EXPECT_TRUE(seen.hasCancel);
    EXPECT_TRUE(dialogUsable) << "the worker's box leaves the dialog usable";
    EXPECT_EQ(seen.text, fromGb18030(wording::describeKeepSecretInFile(mail::KeyringProblem::noService)));
    EXPECT_EQ(given.load(), closeTheDialog ? 0 : 1);
  }
}

// The program's own OAuth 2.0 authorization for a provider that takes
// nothing else, against the identity provider's stand-in
// (tests/support/oauth_provider.py), which setup_oauth_test.py runs outside
// wine: VUSK_OAUTH_STAND_IN names its address, VUSK_OAUTH_AUTHORITY the
// authority's file as wine sees it, VUSK_OAUTH_ACCESS_TOKEN the token its
// refresh hands out. The trial log-in goes to the scripted peer by XOAUTH2.
class SetupAuthorizationTest : public SetupDialogTest {
 protected:
  void SetUp() override {
    const char* base = std::getenv("VUSK_OAUTH_STAND_IN");
    const char* authority = std::getenv("VUSK_OAUTH_AUTHORITY");
    const char* token = std::getenv("VUSK_OAUTH_ACCESS_TOKEN");
    if (!base || !authority || !token)
      GTEST_SKIP() << "needs the identity provider's stand-in (setup_oauth_test.py starts it)";
    base_ = base;
    authority_ = authority;
    accessToken_ = token;
    std::string error;
    deployerTable = *setup::ProviderTable::parse("vusk.test\t127.0.0.1\t" + std::to_string(peer.port()) +
                                                     "\tnone\t127.0.0.1\t993\timplicit\txoauth2\toauth-only\n",
                                                 error);
    credentials::removeSecret(entry());
  }
  void TearDown() override {
    if (!base_.empty()) credentials::removeSecret(entry());
  }

  // The file as the deployer ships it, and the set-up's options as the
  // program makes them for it.
  workflow::AccountSetupOptions deploy(const std::string& clientId) {
    std::filesystem::create_directories(settingsFile.parent_path());
    std::ofstream(settingsFile, std::ios::binary)
        << "ca_file = " << authority_ << "\r\noauth_provider = custom\r\noauth_client_id = " << clientId
        << "\r\noauth_device_endpoint = " << base_ << "/device\r\noauth_token_endpoint = " << base_
        << "/token\r\noauth_scope = https://mail.vusk.test/ offline_access\r\n";
    auto made = workflow::accountSetupOptionsFor(settingsFile, folder.path(), &deployerTable);
    EXPECT_TRUE(made && made->oauth);
    made->proposalSources.askDns = false;
    return *made;
  }

  credentials::KeyringEntry entry() const { return {kMailbox, "oauth2:" + base_ + "/token"}; }

  // The log-in with the access token the stand-in's refresh gives.
  PeerScript tokenTaken() const {
    const std::string response = std::string("user=") + kMailbox + "\x01" + "auth=Bearer " + accessToken_ + "\x01\x01";
    return PeerScript()
        .send("220 peer ready\r\n")
        .expect("EHLO ", "250-peer\r\n250 AUTH XOAUTH2\r\n")
        .expect("AUTH XOAUTH2", "334 \r\n")
        .expect(mail::base64Encode(response, false), "235 welcome\r\n")
        .expect("QUIT", "221 bye\r\n");
  }

  // Types the address and confirms it with Enter, then Enter again in the
  // empty secret field: "try and save". Gives the state line once it
  // shows the code.
  static std::wstring authorize(SetupDialog& dialog, std::wstring& note) {
    const HWND address = dialog.control(SetupRole::addressEdit);
    SetWindowTextW(address, fromUtf8(kMailbox).c_str());
    PostMessageW(address, WM_KEYDOWN, VK_RETURN, 0);
    test::waitUntil([&] { return !textOf(dialog.control(SetupRole::noteLine)).empty(); }, 10s);
    test::waitUntil([&] { return IsWindowEnabled(dialog.control(SetupRole::trySaveButton)) != FALSE; }, 10s);
    note = textOf(dialog.control(SetupRole::noteLine));
    PostMessageW(dialog.control(SetupRole::secretEdit), WM_KEYDOWN, VK_RETURN, 0);
    const HWND state = dialog.control(SetupRole::stateLine);
    test::waitUntil([&] { return textOf(state).find(L"WDJB-MJHT") != std::wstring::npos; }, 15s);
    return textOf(state);
  }

  std::string base_;
  std::string authority_;
  std::string accessToken_;
};

TEST_F(SetupAuthorizationTest, TheCodeIsShownThePageOpenedAndTheGrantedTokenSaved) {
  peer.addConnection(tokenTaken());
  SetupDialog dialog(deploy("quick-client"), nullptr, nullptr);
  std::vector<std::wstring> opened;
  dialog.setWebPageOpener([&](const std::wstring& page) { opened.push_back(page); });
  std::wstring note, waiting;
  const auto written = runWith(dialog, [&] { waiting = authorize(dialog, note); });

  EXPECT_EQ(note, fromGb18030(wording::describe(setup::ProviderNote::browserAuthorization)));
  // The page and the code each on a line of their own.
  EXPECT_NE(waiting.find(L"\r\n" + fromGb18030(std::string(mail::reasons::kAuthorizePage)) + fromUtf8(base_) + L"/activate\r\n"),
            std::wstring::npos)
      << toUtf8(waiting);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(toUtf8(opened.front()), base_ + "/activate?user_code=WDJB-MJHT");
  ASSERT_TRUE(written) << "not saved: " << toUtf8(textOf(dialog.control(SetupRole::stateLine)));
  EXPECT_TRUE(peer.problems().empty()) << peer.problems().front();
  EXPECT_EQ(written->auth, mail::AuthMechanism::xoauth2);
  EXPECT_EQ(written->oauth.clientId, "quick-client");
  const std::string text = readFile(settingsFile);
  EXPECT_NE(text.find("mailbox = submitter@vusk.test"), std::string::npos) << text;
  for (const std::string& secret : {std::string("password"), std::string("refresh-"), accessToken_})
    EXPECT_EQ(text.find(secret), std::string::npos) << text;
  const credentials::KeyringOutcome stored = credentials::readSecret(entry());
  ASSERT_EQ(stored.kind, credentials::KeyringOutcome::Kind::done);
  EXPECT_EQ(stored.secret.rfind("refresh-", 0), 0u);
}

TEST_F(SetupAuthorizationTest, ADeclinedAuthorizationIsShownAndNothingIsWritten) {
  SetupDialog dialog(deploy("denying-client"), nullptr, nullptr);
  const std::string deployed = readFile(settingsFile);
  dialog.setWebPageOpener([](const std::wstring&) {});
  std::wstring note, refusal;
  const auto written = runWith(dialog, [&] {
    (void)authorize(dialog, note);
    const HWND state = dialog.control(SetupRole::stateLine);
    test::waitUntil([&] { return textOf(state).find(L"access_denied") != std::wstring::npos; }, 15s);
    test::waitUntil([&] { return IsWindowEnabled(dialog.control(SetupRole::trySaveButton)) != FALSE; }, 5s);
    refusal = textOf(state);
    PostMessageW(dialog.control(SetupRole::cancelButton), BM_CLICK, 0, 0);
  });

  EXPECT_FALSE(written);
  workflow::SetupState declined{workflow::SetupState::Kind::authorizationFailed};
  declined.secret = {.kind = mail::SecretFault::Kind::tokenRefused,
                     .token = {.kind = mail::TokenFault::Kind::accessDenied, .error = "access_denied"}};
  EXPECT_EQ(refusal, fromGb18030(wording::describe(declined)));
  EXPECT_EQ(readFile(settingsFile), deployed);
  EXPECT_EQ(credentials::readSecret(entry()).kind, credentials::KeyringOutcome::Kind::notFound);
  EXPECT_EQ(peer.connectionCount(), 0u);
}

}  // namespace
}  // namespace vusk::win32
