// The account set-up against real parts: the SRV look-up against a scripted
// DNS server (tests/support/dns_peer.py), and AccountSetup driven through a
// screenless dialog against the relay, storing into GNOME Keyring in a
// private D-Bus session (tests/support/with_keyring.sh; the cases without a
// keyring run in a session that has none).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "credentials/keyring.h"
#include "settings/file_exposure.h"
#include "settings/settings.h"
#include "setup/server_proposal.h"
#include "setup/srv_lookup.h"
#include "support/child_process.h"
#include "support/oauth_stand_in.h"
#include "support/relay_fixture.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"
#include "workflow/account_setup.h"
#include "wording/describe.h"

namespace vusk::test {
namespace {

using namespace std::chrono_literals;

std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---- SRV records from a scripted DNS server

class DnsPeer {
 public:
  explicit DnsPeer(const std::string& zoneJson) {
    const auto ready = folder_.path() / "port";
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{pythonExecutable(), VUSK_DNS_PEER_SCRIPT, "--ready-file", ready.string(), "--zone",
                                 zoneJson},
        folder_.path() / "dns.out");
    if (!waitUntil([&] { return std::filesystem::exists(ready); }, 10s))
      throw std::runtime_error("the DNS peer did not start: " + fileText(folder_.path() / "dns.out"));
    port_ = std::stoi(fileText(ready));
  }
  setup::SrvResolver resolver() const { return {"127.0.0.1", port_, 2000ms}; }

 private:
  TempFolder folder_{"vusk-dns"};
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
};

const char* const kZone = R"({
  "_submissions._tcp.a.test": [[20, 0, 465, "backup.a.test"], [10, 0, 465, "smtp.a.test"]],
  "_imaps._tcp.a.test": [[0, 0, 993, "imap.a.test"]],
  "_submissions._tcp.b.test": [[0, 0, 0, "."]],
  "_submission._tcp.b.test": [[5, 10, 587, "mail.b.test"]],
  "_submissions._tcp.c.test": [[0, 0, 465, "bad_name!.c.test"]],
  "_submission._tcp.c.test": "nodata",
  "_submissions._tcp.quiet.test": "silent",
  "_submissions._tcp.broken.test": "servfail"
})";

class SrvLookup : public ::testing::Test {
 protected:
  DnsPeer dns{kZone};
};

TEST_F(SrvLookup, ReadsEachRecordOfTheAnswer) {
  const setup::SrvAnswer answer = setup::lookUpSrv("_submissions._tcp.A.test", dns.resolver());
  ASSERT_EQ(answer.kind, setup::SrvAnswer::Kind::found);
  ASSERT_EQ(answer.records.size(), 2u);
  EXPECT_EQ(answer.records[0].priority, 20);
  EXPECT_EQ(answer.records[0].port, 465);
  EXPECT_EQ(answer.records[0].target, "backup.a.test");
  EXPECT_EQ(answer.records[1].target, "smtp.a.test");
  const setup::SrvAnswer root = setup::lookUpSrv("_submissions._tcp.b.test", dns.resolver());
  ASSERT_EQ(root.kind, setup::SrvAnswer::Kind::found);
  EXPECT_EQ(root.records.at(0).target, ".");
}

TEST_F(SrvLookup, TellsNoRecordsFromNoAnswer) {
  using Kind = setup::SrvAnswer::Kind;
  EXPECT_EQ(setup::lookUpSrv("_imaps._tcp.b.test", dns.resolver()).kind, Kind::noRecords);  // NXDOMAIN
  EXPECT_EQ(setup::lookUpSrv("_submission._tcp.c.test", dns.resolver()).kind, Kind::noRecords);  // no data
  EXPECT_EQ(setup::lookUpSrv("_submissions._tcp.broken.test", dns.resolver()).kind, Kind::failed);
  // A server that never answers: the wait ends, with nothing.
  EXPECT_EQ(setup::lookUpSrv("_submissions._tcp.quiet.test", dns.resolver()).kind, Kind::failed);
}

TEST_F(SrvLookup, ProposesImplicitTlsBeforeStarttlsAndTheMailboxsOwnServer) {
  const auto a = setup::serversFromSrv("a.test", dns.resolver());
  ASSERT_TRUE(a);
  EXPECT_EQ(a->smtpHost, "smtp.a.test");  // the lower priority
  EXPECT_EQ(a->smtpPort, 465);
  EXPECT_EQ(a->smtpTls, mail::TlsMode::implicit);
  EXPECT_EQ(a->imapHost, "imap.a.test");
  EXPECT_EQ(a->imapPort, 993);

  // "." says no implicit TLS here: the STARTTLS service, and no IMAP
  // record: the mailbox at the same host.
  const auto b = setup::serversFromSrv("b.test", dns.resolver());
  ASSERT_TRUE(b);
  EXPECT_EQ(b->smtpHost, "mail.b.test");
  EXPECT_EQ(b->smtpPort, 587);
  EXPECT_EQ(b->smtpTls, mail::TlsMode::starttls);
  EXPECT_EQ(b->imapHost, "mail.b.test");
  EXPECT_EQ(b->imapTls, mail::TlsMode::implicit);

  // A target that is no host name is no server; nothing at all is nothing.
  EXPECT_FALSE(setup::serversFromSrv("c.test", dns.resolver()));
  EXPECT_FALSE(setup::serversFromSrv("none.test", dns.resolver()));

  // The table first: a domain it knows is never looked up.
  setup::ProposalSources sources;
  sources.resolver = dns.resolver();
  EXPECT_EQ(setup::proposeServers("me@a.test", sources).source, setup::ServerProposal::Source::srv);
  EXPECT_EQ(setup::proposeServers("me@qq.com", sources).source, setup::ServerProposal::Source::builtInTable);
  EXPECT_EQ(setup::proposeServers("me@c.test", sources).source, setup::ServerProposal::Source::none);
}

// ---- AccountSetup through a screenless dialog

// The dialog as a test sees it: the fields it is given, what it was shown,
// and the answer it gives to the question.
class FakeSetupDialog : public workflow::SetupPort {
 public:
  workflow::SetupFields fields;
  bool keepSecretInFile = false;

  workflow::SetupFields readFields() override {
    std::lock_guard lock(mutex_);
    return fields;
  }
  void showAddress(const std::string& address) override {
    std::lock_guard lock(mutex_);
    fields.address = address;
  }
  void showServers(const setup::AccountServers& servers) override {
    std::lock_guard lock(mutex_);
    fields.smtpHost = servers.smtpHost;
    fields.smtpPort = std::to_string(servers.smtpPort);
    fields.smtpTls = servers.smtpTls;
    fields.imapHost = servers.imapHost;
    fields.imapPort = std::to_string(servers.imapPort);
    fields.imapTls = servers.imapTls;
  }
  void showNote(setup::ProviderNote shown) override {
    std::lock_guard lock(mutex_);
    note = shown;
  }
  void showState(const workflow::SetupState& state) override {
    std::lock_guard lock(mutex_);
    states.push_back(state);
  }
  void setBusy(bool busy) override {
    std::lock_guard lock(mutex_);
    busyNow = busy;
  }
  bool askKeepSecretInFile(mail::KeyringProblem problem) override {
    std::lock_guard lock(mutex_);
    questions.push_back(problem);
    return keepSecretInFile;
  }
  void openWebPage(const std::string& address) override {
    std::lock_guard lock(mutex_);
    pages.push_back(address);
  }
  void finish(bool saved) override {
    std::lock_guard lock(mutex_);
    finished = saved;
  }

  // The set-up's worker has ended its step.
  bool idle(const workflow::AccountSetup& setup) {
    return waitUntil([&] { return !setup.busy(); }, 60s);
  }
  workflow::SetupState lastState() {
    std::lock_guard lock(mutex_);
    return states.empty() ? workflow::SetupState{} : states.back();
  }

  std::mutex mutex_;
  std::vector<workflow::SetupState> states;
  std::vector<mail::KeyringProblem> questions;
  std::vector<std::string> pages;
  setup::ProviderNote note = setup::ProviderNote::none;
  bool busyNow = false;
  std::optional<bool> finished;
};

RelayOptions starttlsRelay() {
  RelayOptions options;
  options.tls = RelayTls::starttls;
  return options;
}

class AccountSetupFixture : public ::testing::Test {
 protected:
  AccountSetupFixture() {
    std::string error;
    // The relay's row, as a deployer's file gives it: its port is chosen
    // at run time.
    table = *setup::ProviderTable::parse("vusk.test\t127.0.0.1\t" + std::to_string(relay.port()) +
                                             "\tstarttls\t127.0.0.1\t993\timplicit\tplain\tauthorisation-code\n",
                                         error);
    options.settingsFile = home.path() / "config" / "vusk.conf";
    options.proposalSources.deployerTable = &table;
    options.proposalSources.askDns = false;
    options.caFile = relay.caFile().string();
    credentials::removeSecret(entry());
  }
  ~AccountSetupFixture() override { credentials::removeSecret(entry()); }

  credentials::KeyringEntry entry() const { return {relay.user(), "127.0.0.1"}; }

  // The address entered (the servers proposed), the secret typed, then
  // "try and save"; returns once the set-up's worker is done.
  void enterAndSave(workflow::AccountSetup& setup, const std::string& secret) {
    dialog.fields.address = relay.user();
    setup.start();
    setup.addressEntered();
    ASSERT_TRUE(dialog.idle(setup));
    dialog.fields.secret = secret;
    setup.trySave();
    ASSERT_TRUE(dialog.idle(setup));
  }

  TestRelay relay{starttlsRelay()};
  TempFolder home{"vusk-setup"};
  setup::ProviderTable table;
  workflow::AccountSetupOptions options;
  FakeSetupDialog dialog;
};

using AccountSetup = AccountSetupFixture;

TEST_F(AccountSetup, TheRightSecretIsStoredInTheKeyringAndTheFileNamesNone) {
  workflow::AccountSetup setup(dialog, options);
  enterAndSave(setup, relay.password());
  EXPECT_EQ(dialog.note, setup::ProviderNote::authorisationCode);
  ASSERT_EQ(dialog.lastState().kind, workflow::SetupState::Kind::saved) << dialog.states.size();
  EXPECT_EQ(dialog.finished, std::optional<bool>(true));
  EXPECT_TRUE(dialog.questions.empty());

  const credentials::KeyringOutcome stored = credentials::readSecret(entry());
  ASSERT_EQ(stored.kind, credentials::KeyringOutcome::Kind::done);
  EXPECT_EQ(stored.secret, relay.password());
  const std::string text = fileText(options.settingsFile);
  EXPECT_EQ(text.find(relay.password()), std::string::npos) << text;
  EXPECT_EQ(text.find("password"), std::string::npos) << text;

  // What the main window starts with: the file as the program reads it.
  const auto saved = setup.savedSettings();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->host, "127.0.0.1");
  EXPECT_EQ(saved->port, relay.port());
  EXPECT_EQ(saved->tls.mode, mail::TlsMode::starttls);
  EXPECT_EQ(saved->mailbox, relay.user());
  EXPECT_TRUE(saved->password.empty());
  // The row's mechanism, which no field shows, is the file's too.
  EXPECT_EQ(saved->auth, mail::AuthMechanism::plain);
  // The log-in was real, over TLS.
  const auto sessions = relay.sessions();
  ASSERT_FALSE(sessions.empty());
  EXPECT_TRUE(sessions.front().has("auth-accepted"));
  EXPECT_TRUE(sessions.front().everTls);
}

TEST_F(AccountSetup, AWrongSecretShowsTheServersReasonAndNothingIsWritten) {
  workflow::AccountSetup setup(dialog, options);
  enterAndSave(setup, "not-the-password");
  const workflow::SetupState state = dialog.lastState();
  ASSERT_EQ(state.kind, workflow::SetupState::Kind::logInFailed);
  EXPECT_EQ(state.login.kind, mail::SmtpOutcome::Kind::loginRefused);
  EXPECT_EQ(state.login.replyCode, 535);
  EXPECT_FALSE(dialog.finished);
  EXPECT_FALSE(dialog.busyNow);
  EXPECT_FALSE(std::filesystem::exists(options.settingsFile));
  EXPECT_EQ(credentials::readSecret(entry()).kind, credentials::KeyringOutcome::Kind::notFound);

  // The user corrects it and tries again in the same dialog.
  dialog.fields.secret = relay.password();
  setup.trySave();
  ASSERT_TRUE(dialog.idle(setup));
  EXPECT_EQ(dialog.lastState().kind, workflow::SetupState::Kind::saved);
}

TEST_F(AccountSetup, AFieldThatCannotBeUsedIsNamedAndNothingIsTried) {
  workflow::AccountSetup setup(dialog, options);
  dialog.fields.address = relay.user();
  setup.addressEntered();
  ASSERT_TRUE(dialog.idle(setup));
  dialog.fields.smtpPort = "99999";
  dialog.fields.secret = relay.password();
  setup.trySave();
  const workflow::SetupState state = dialog.lastState();
  EXPECT_EQ(state.kind, workflow::SetupState::Kind::fieldInvalid);
  EXPECT_EQ(state.field, workflow::SetupField::smtpPort);
  EXPECT_FALSE(setup.busy());
  EXPECT_TRUE(relay.sessions().empty());
}

TEST_F(AccountSetup, KeepsTheOtherLinesOfAnExistingFile) {
  std::filesystem::create_directories(options.settingsFile.parent_path());
  std::ofstream(options.settingsFile, std::ios::binary)
      << "# mine\nhost = old.test\nmailbox = old@old.test\npassword = old-secret\ntrack_minutes = 7\n";
  workflow::AccountSetup setup(dialog, options);
  enterAndSave(setup, relay.password());
  ASSERT_EQ(dialog.lastState().kind, workflow::SetupState::Kind::saved);
  const auto saved = setup.savedSettings();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->trackMinutes, 7);
  EXPECT_TRUE(saved->password.empty());
  EXPECT_EQ(fileText(options.settingsFile).find("old-secret"), std::string::npos);
}

TEST_F(AccountSetup, SetUpAgainStartsFromTheAccountTheFileNames) {
  workflow::AccountSetup first(dialog, options);
  enterAndSave(first, relay.password());
  ASSERT_EQ(dialog.lastState().kind, workflow::SetupState::Kind::saved);

  FakeSetupDialog again;
  workflow::AccountSetup setup(again, options);
  setup.start();
  EXPECT_EQ(again.fields.address, relay.user());
  EXPECT_EQ(again.fields.smtpHost, "127.0.0.1");
  EXPECT_EQ(again.fields.smtpPort, std::to_string(relay.port()));
  EXPECT_EQ(again.fields.smtpTls, mail::TlsMode::starttls);
  // The same address entered again keeps what the fields hold.
  again.fields.smtpPort = "2";
  setup.addressEntered();
  EXPECT_FALSE(setup.busy());
  EXPECT_EQ(again.fields.smtpPort, "2");
}

// Run in a D-Bus session without a keyring service.
using AccountSetupWithoutKeyring = AccountSetupFixture;

TEST_F(AccountSetupWithoutKeyring, AsksAndOnYesKeepsTheSecretInThePrivateFile) {
  dialog.keepSecretInFile = true;
  workflow::AccountSetup setup(dialog, options);
  enterAndSave(setup, relay.password());
  ASSERT_EQ(dialog.questions.size(), 1u);
  EXPECT_EQ(dialog.questions.front(), mail::KeyringProblem::noService);
  EXPECT_EQ(dialog.lastState().kind, workflow::SetupState::Kind::savedWithSecretInFile);
  EXPECT_EQ(dialog.finished, std::optional<bool>(true));
  const settings::FileExposure exposure = settings::exposureOf(options.settingsFile, "vusk.conf");
  EXPECT_FALSE(exposure.exposed);
  const auto saved = setup.savedSettings();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->password, relay.password());
}

TEST_F(AccountSetupWithoutKeyring, AsksAndOnNoWritesNothing) {
  dialog.keepSecretInFile = false;
  workflow::AccountSetup setup(dialog, options);
  enterAndSave(setup, relay.password());
  ASSERT_EQ(dialog.questions.size(), 1u);
  EXPECT_EQ(dialog.lastState().kind, workflow::SetupState::Kind::notSaved);
  EXPECT_FALSE(dialog.finished);
  EXPECT_FALSE(std::filesystem::exists(options.settingsFile));
  EXPECT_FALSE(setup.savedSettings());
}

// ---- The program's own OAuth 2.0 authorization, for a provider that takes
// nothing else: the stand-in identity provider over HTTPS, the relay
// checking the access token by XOAUTH2.

// What the relay takes as the account's secret: the access token the
// stand-in's refresh grant hands out, and no other.
constexpr const char* kAccessToken = "ya29.access-token-of-the-set-up-test";

RelayOptions tokenCheckingRelay() {
  RelayOptions options;
  options.tls = RelayTls::starttls;
  options.authMechanisms = "XOAUTH2";
  options.password = kAccessToken;
  return options;
}

class AuthorizationFixture : public ::testing::Test {
 protected:
  AuthorizationFixture() {
    std::string error;
    table = *setup::ProviderTable::parse("vusk.test\t127.0.0.1\t" + std::to_string(relay.port()) +
                                             "\tstarttls\t127.0.0.1\t993\timplicit\txoauth2\toauth-only\n",
                                         error);
    // One authority file for both peers, as a deployment with a private
    // authority has.
    std::filesystem::create_directories(settingsFile.parent_path());
    std::ofstream(settingsFile.parent_path() / "authorities.pem", std::ios::binary)
        << fileText(relay.caFile()) << fileText(provider.authorityFile());
    credentials::removeSecret(entry());
  }
  ~AuthorizationFixture() override { credentials::removeSecret(entry()); }

  // The file as the deployer ships it: the program's client and the
  // authority, no account.
  void deployClient(const std::string& clientId, const std::string& deviceEndpoint = {}) {
    std::ofstream(settingsFile, std::ios::binary)
        << "# from the deployer\nca_file = authorities.pem\ntrack_minutes = 3\noauth_provider = custom\n"
        << "oauth_client_id = " << clientId << "\n"
        << "oauth_device_endpoint = " << (deviceEndpoint.empty() ? provider.deviceEndpoint() : deviceEndpoint) << "\n"
        << "oauth_token_endpoint = " << provider.tokenEndpoint() << "\n"
        << "oauth_scope = https://mail.vusk.test/ offline_access\n";
  }

  // The options a program makes for the file.
  workflow::AccountSetupOptions options() const {
    auto made = workflow::accountSetupOptionsFor(settingsFile, home.path(), &table);
    EXPECT_TRUE(made);
    made->proposalSources.askDns = false;
    return *made;
  }

  // The address entered, then "try and save" with the secret field empty.
  void enterAndTry(workflow::AccountSetup& setup) {
    dialog.fields.address = relay.user();
    setup.start();
    setup.addressEntered();
    ASSERT_TRUE(dialog.idle(setup));
    setup.trySave();
  }

  credentials::KeyringEntry entry() const { return {relay.user(), "oauth2:" + provider.tokenEndpoint()}; }
  credentials::KeyringOutcome::Kind stored() const { return credentials::readSecret(entry()).kind; }

  bool relayLoggedIn() {
    for (const auto& session : relay.sessions())
      if (session.has("auth-accepted")) return true;
    return false;
  }

  void expectNothingSavedAfter(const std::string& deployed) {
    EXPECT_FALSE(dialog.finished);
    EXPECT_FALSE(dialog.busyNow);
    EXPECT_EQ(fileText(settingsFile), deployed) << "the deployer's file changed";
    EXPECT_EQ(stored(), credentials::KeyringOutcome::Kind::notFound) << "a token stayed in the keyring";
    EXPECT_FALSE(relayLoggedIn());
  }

  TestRelay relay{tokenCheckingRelay()};
  OAuthStandIn provider{kAccessToken};
  TempFolder home{"vusk-authorize"};
  const std::filesystem::path settingsFile = home.path() / "config" / "vusk.conf";
  setup::ProviderTable table;
  FakeSetupDialog dialog;
};

using AccountSetupAuthorization = AuthorizationFixture;

TEST_F(AccountSetupAuthorization, GrantedTheTokenLogsInAndTheFileKeepsTheClientButNoSecret) {
  deployClient("quick-client");
  workflow::AccountSetup setup(dialog, options());
  // A secret typed by mistake goes nowhere.
  dialog.fields.secret = "typed-by-mistake";
  enterAndTry(setup);
  ASSERT_TRUE(dialog.idle(setup));

  EXPECT_EQ(dialog.note, setup::ProviderNote::browserAuthorization);
  ASSERT_EQ(dialog.lastState().kind, workflow::SetupState::Kind::savedWithAuthorization)
      << wording::describe(dialog.lastState()) << provider.output();
  EXPECT_EQ(dialog.finished, std::optional<bool>(true));
  // The code and the page were shown, and the page opened with the code in it.
  const auto shown = std::find_if(dialog.states.begin(), dialog.states.end(), [](const workflow::SetupState& state) {
    return state.kind == workflow::SetupState::Kind::authorizeInBrowser;
  });
  ASSERT_NE(shown, dialog.states.end());
  EXPECT_EQ(shown->userCode, "WDJB-MJHT");
  EXPECT_EQ(shown->webAddress, provider.deviceEndpoint().substr(0, provider.deviceEndpoint().rfind('/')) + "/activate");
  EXPECT_EQ(dialog.pages, std::vector<std::string>{shown->webAddress + "?user_code=WDJB-MJHT"});
  EXPECT_EQ(provider.requests(), (std::vector<std::string>{"device quick-client", "poll quick-client authorization_pending",
                                                           "poll quick-client tokens", "refresh ok"}));
  // The log-in was real: the relay took the refreshed access token.
  EXPECT_TRUE(relayLoggedIn()) << relay.output();

  const std::string text = fileText(settingsFile);
  for (const char* line : {"mailbox = ", "auth = xoauth2", "oauth_provider = custom", "oauth_client_id = quick-client",
                           "ca_file = authorities.pem", "track_minutes = 3"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " missing from\n" << text;
  for (const char* secret : {"password", "refresh-", kAccessToken, "typed-by-mistake"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
  const credentials::KeyringOutcome token = credentials::readSecret(entry());
  ASSERT_EQ(token.kind, credentials::KeyringOutcome::Kind::done);
  EXPECT_TRUE(token.secret.starts_with("refresh-"));

  const auto saved = setup.savedSettings();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->mailbox, relay.user());
  EXPECT_EQ(saved->auth, mail::AuthMechanism::xoauth2);
  EXPECT_EQ(saved->oauth.provider, settings::OAuthProvider::custom);
  EXPECT_EQ(saved->oauth.clientId, "quick-client");
}

// Each refusal ends in the state that names it, with nothing written and
// no token left in the keyring.
TEST_F(AccountSetupAuthorization, ARefusalIsNamedAndNothingIsWritten) {
  using Kind = workflow::SetupState::Kind;
  using Token = mail::TokenFault::Kind;
  const struct {
    const char* client;
    std::string deviceEndpoint;  // empty: the stand-in's
    Kind state;
    mail::SecretFault::Kind fault;
    Token token;
    std::string error;  // the provider's error, where it gave one
  } cases[] = {
      {"denying-client", {}, Kind::authorizationFailed, mail::SecretFault::Kind::tokenRefused, Token::accessDenied,
       "access_denied"},
      {"expiring-client", {}, Kind::authorizationFailed, mail::SecretFault::Kind::tokenRefused, Token::expired,
       "expired_token"},
      // A client the provider does not know.
      {"unknown-client", {}, Kind::authorizationFailed, mail::SecretFault::Kind::tokenRefused, Token::refused,
       "invalid_client"},
      // Nothing answers at the device endpoint.
      {"quick-client", "https://127.0.0.1:1/device", Kind::authorizationFailed,
       mail::SecretFault::Kind::tokenRequestFailed, Token::couldNotConnect, ""},
      // Authorized, but the refresh before the log-in is refused.
      {"revoked-client", {}, Kind::logInFailed, mail::SecretFault::Kind::tokenRefused, Token::refused,
       "invalid_grant"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(std::string(each.client) + " " + each.deviceEndpoint);
    deployClient(each.client, each.deviceEndpoint);
    const std::string deployed = fileText(settingsFile);
    dialog.states.clear();
    workflow::AccountSetup setup(dialog, options());
    enterAndTry(setup);
    ASSERT_TRUE(dialog.idle(setup));
    const workflow::SetupState state = dialog.lastState();
    ASSERT_EQ(state.kind, each.state) << wording::describe(state);
    const mail::SecretFault& fault = state.kind == Kind::logInFailed ? state.login.secretFault : state.secret;
    if (state.kind == Kind::logInFailed) {
      EXPECT_EQ(state.login.kind, mail::SmtpOutcome::Kind::secretUnavailable);
    }
    EXPECT_EQ(fault.kind, each.fault);
    EXPECT_EQ(fault.token.kind, each.token);
    EXPECT_EQ(fault.token.error, each.error);
    if (!each.error.empty()) {
      EXPECT_NE(wording::describe(state).find(each.error), std::string::npos) << "the provider's error is shown";
    }
    expectNothingSavedAfter(deployed);
  }
}

TEST_F(AccountSetupAuthorization, CancelDuringTheWaitEndsItAtOnce) {
  // Pending, then slow_down: the next poll is six seconds away.
  deployClient("vusk-test-client");
  const std::string deployed = fileText(settingsFile);
  workflow::AccountSetup setup(dialog, options());
  enterAndTry(setup);
  const auto polled = [&](const std::string& request) {
    const std::vector<std::string> requests = provider.requests();
    return std::find(requests.begin(), requests.end(), request) != requests.end();
  };
  ASSERT_TRUE(waitUntil([&] { return polled("poll vusk-test-client slow_down"); }, 20s));
  EXPECT_EQ(dialog.lastState().kind, workflow::SetupState::Kind::authorizeInBrowser);
  const auto cancelled = std::chrono::steady_clock::now();
  setup.cancel();
  setup.shutDown();
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, 1s);
  EXPECT_EQ(dialog.finished, std::optional<bool>(false));
  EXPECT_EQ(fileText(settingsFile), deployed);
  EXPECT_EQ(stored(), credentials::KeyringOutcome::Kind::notFound);
  EXPECT_EQ(provider.requests().size(), 3u) << "polled on after Cancel";
}

// Run in a D-Bus session without a keyring service: the refresh token has
// nowhere to go, and the user is told before being sent to the provider.
using AccountSetupAuthorizationWithoutKeyring = AuthorizationFixture;

TEST_F(AccountSetupAuthorizationWithoutKeyring, SaysTheKeyringIsNeededAndAsksTheProviderNothing) {
  deployClient("quick-client");
  const std::string deployed = fileText(settingsFile);
  workflow::AccountSetup setup(dialog, options());
  enterAndTry(setup);
  ASSERT_TRUE(dialog.idle(setup));
  const workflow::SetupState state = dialog.lastState();
  ASSERT_EQ(state.kind, workflow::SetupState::Kind::authorizationNeedsKeyring) << wording::describe(state);
  EXPECT_EQ(state.keyringProblem, mail::KeyringProblem::noService);
  EXPECT_TRUE(provider.requests().empty());
  EXPECT_TRUE(dialog.pages.empty());
  EXPECT_TRUE(dialog.questions.empty()) << "the file is never offered for a refresh token";
  EXPECT_FALSE(dialog.finished);
  EXPECT_EQ(fileText(settingsFile), deployed);
}

}  // namespace
}  // namespace vusk::test
