// The account set-up's parts that need no server: the provider table, the
// proposal's order, the answer of an SRV look-up read into a service, the
// settings file written (and read back by the program's own reader), and
// the dialog's fields checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "settings/file_exposure.h"
#include "settings/settings.h"
#include "setup/provider_table.h"
#include "setup/server_proposal.h"
#include "setup/settings_writer.h"
#include "setup/srv_lookup.h"
#include "support/temp_folder.h"
#include "workflow/account_setup.h"

namespace vusk::setup {
namespace {

using mail::TlsMode;

std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---- The built-in table

struct KnownProvider {
  const char* address;
  const char* smtpHost;
  int smtpPort;
  TlsMode smtpTls;
  const char* imapHost;
  ProviderNote note;
  mail::AuthMechanism auth = mail::AuthMechanism::automatic;
};

class BuiltInTable : public ::testing::TestWithParam<KnownProvider> {};

TEST_P(BuiltInTable, ProposesTheProvidersServers) {
  const KnownProvider& known = GetParam();
  const ProviderRow* row = ProviderTable::builtIn().find(known.address);
  ASSERT_NE(row, nullptr) << known.address;
  EXPECT_EQ(row->servers.smtpHost, known.smtpHost);
  EXPECT_EQ(row->servers.smtpPort, known.smtpPort);
  EXPECT_EQ(row->servers.smtpTls, known.smtpTls);
  EXPECT_EQ(row->servers.imapHost, known.imapHost);
  EXPECT_EQ(row->servers.imapPort, 993);
  EXPECT_EQ(row->servers.imapTls, TlsMode::implicit);
  EXPECT_EQ(row->servers.note, known.note);
  EXPECT_EQ(row->servers.auth, known.auth);
}

constexpr auto kCode = ProviderNote::authorisationCode;
constexpr auto kApp = ProviderNote::appPassword;

INSTANTIATE_TEST_SUITE_P(
    Providers, BuiltInTable,
    ::testing::Values(
        KnownProvider{"u@qq.com", "smtp.qq.com", 465, TlsMode::implicit, "imap.qq.com", kCode},
        KnownProvider{"u@foxmail.com", "smtp.qq.com", 465, TlsMode::implicit, "imap.qq.com", kCode},
        KnownProvider{"u@163.com", "smtp.163.com", 465, TlsMode::implicit, "imap.163.com", kCode},
        KnownProvider{"u@126.com", "smtp.126.com", 465, TlsMode::implicit, "imap.126.com", kCode},
        KnownProvider{"u@yeah.net", "smtp.yeah.net", 465, TlsMode::implicit, "imap.yeah.net", kCode},
        KnownProvider{"u@139.com", "smtp.139.com", 465, TlsMode::implicit, "imap.139.com", kCode},
        KnownProvider{"u@sina.com", "smtp.sina.com", 465, TlsMode::implicit, "imap.sina.com", kCode},
        KnownProvider{"u@sohu.com", "smtp.sohu.com", 465, TlsMode::implicit, "imap.sohu.com", kCode},
        KnownProvider{"u@aliyun.com", "smtp.aliyun.com", 465, TlsMode::implicit, "imap.aliyun.com", kCode},
        KnownProvider{"u@outlook.com", "smtp-mail.outlook.com", 587, TlsMode::starttls, "outlook.office365.com",
                      ProviderNote::oauthOnly, mail::AuthMechanism::xoauth2},
        KnownProvider{"u@hotmail.com", "smtp-mail.outlook.com", 587, TlsMode::starttls, "outlook.office365.com",
                      ProviderNote::oauthOnly, mail::AuthMechanism::xoauth2},
        KnownProvider{"u@live.com", "smtp-mail.outlook.com", 587, TlsMode::starttls, "outlook.office365.com",
                      ProviderNote::oauthOnly, mail::AuthMechanism::xoauth2},
        KnownProvider{"u@contoso.onmicrosoft.com", "smtp.office365.com", 587, TlsMode::starttls,
                      "outlook.office365.com", ProviderNote::oauthOnly, mail::AuthMechanism::xoauth2},
        KnownProvider{"u@gmail.com", "smtp.gmail.com", 465, TlsMode::implicit, "imap.gmail.com", kApp},
        KnownProvider{"u@yahoo.com", "smtp.mail.yahoo.com", 465, TlsMode::implicit, "imap.mail.yahoo.com", kApp},
        KnownProvider{"u@icloud.com", "smtp.mail.me.com", 587, TlsMode::starttls, "imap.mail.me.com", kApp},
        // The domain's case is no part of it; the last "@" starts it.
        KnownProvider{"User@QQ.Com", "smtp.qq.com", 465, TlsMode::implicit, "imap.qq.com", kCode},
        KnownProvider{"\"a@b\"@163.COM", "smtp.163.com", 465, TlsMode::implicit, "imap.163.com", kCode}));

TEST(ProviderTable, FindsNothingForAnAddressWithoutADomainItServes) {
  const ProviderTable& table = ProviderTable::builtIn();
  for (const char* address : {"qq.com", "user", "user@", "user@qq.com.evil.test", "user@notqq.com",
                              "user@onmicrosoft.com", "user@mail.qq.com", ""})
    EXPECT_EQ(table.find(address), nullptr) << address;
}

TEST(ProviderTable, RefusesAFaultyRowNamingItsLineAndColumn) {
  const std::string good = "example.test\tsmtp.example.test\t465\timplicit\timap.example.test\t993\timplicit\tauto\tnone";
  struct Case {
    std::string row;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"example.test\tsmtp.example.test\t465\timplicit", "line 2: a row has 9 columns"},
      {"exa mple.test\tsmtp.example.test\t465\timplicit\timap.example.test\t993\timplicit\tauto\tnone", "line 2: column domains"},
      {"example.test\tsmtp example\t465\timplicit\timap.example.test\t993\timplicit\tauto\tnone", "line 2: column smtp_host"},
      {"example.test\tsmtp.example.test\t0\timplicit\timap.example.test\t993\timplicit\tauto\tnone", "line 2: column smtp_port"},
      {"example.test\tsmtp.example.test\t465\tssl\timap.example.test\t993\timplicit\tauto\tnone", "line 2: column smtp_tls"},
      {"example.test\tsmtp.example.test\t465\timplicit\timap.example.test\t70000\timplicit\tauto\tnone", "line 2: column imap_port"},
      // The mailbox is never read in the clear.
      {"example.test\tsmtp.example.test\t465\timplicit\timap.example.test\t143\tnone\tauto\tnone", "line 2: column imap_tls"},
      {"example.test\tsmtp.example.test\t465\timplicit\timap.example.test\t993\timplicit\tcram\tnone", "line 2: column auth"},
      {"example.test\tsmtp.example.test\t465\timplicit\timap.example.test\t993\timplicit\tauto\tsms", "line 2: column note"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ProviderTable::parse(good + "\n" + c.row + "\n", error)) << c.row;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
  std::string error;
  const auto table = ProviderTable::parse("# comment\r\n\r\n" + good + "\r\n", error);
  ASSERT_TRUE(table) << error;
  EXPECT_EQ(table->rows().size(), 1u);
}

TEST(ServerProposal, TakesTheDeployersRowsFirstThenTheTable) {
  std::string error;
  const auto deployer = ProviderTable::parse(
      "qq.com,vusk.test\t127.0.0.1\t2525\tnone\tlocalhost\t1993\tstarttls\tplain\tnone\n", error);
  ASSERT_TRUE(deployer) << error;
  ProposalSources sources;
  sources.deployerTable = &*deployer;
  sources.askDns = false;

  const ServerProposal qq = proposeServers("me@QQ.com", sources);
  EXPECT_EQ(qq.source, ServerProposal::Source::deployerTable);
  EXPECT_EQ(qq.servers.smtpHost, "127.0.0.1");
  EXPECT_EQ(qq.servers.smtpPort, 2525);
  EXPECT_EQ(qq.servers.imapTls, TlsMode::starttls);
  EXPECT_EQ(qq.servers.auth, mail::AuthMechanism::plain);

  const ServerProposal gmail = proposeServers("me@gmail.com", sources);
  EXPECT_EQ(gmail.source, ServerProposal::Source::builtInTable);
  EXPECT_EQ(gmail.servers.smtpHost, "smtp.gmail.com");

  // Nothing known and no DNS asked: the user types them, over TLS.
  const ServerProposal unknown = proposeServers("me@unknown.test", sources);
  EXPECT_EQ(unknown.source, ServerProposal::Source::none);
  EXPECT_TRUE(unknown.servers.smtpHost.empty());
  EXPECT_EQ(unknown.servers.smtpPort, 465);
  EXPECT_EQ(unknown.servers.smtpTls, TlsMode::implicit);
  EXPECT_EQ(unknown.servers.imapPort, 993);
}

// ---- An SRV answer read into a service

TEST(SrvService, TakesTheLowestPriorityAndPassesOverWhatIsNoHost) {
  using Kind = SrvAnswer::Kind;
  struct Case {
    const char* name;
    SrvAnswer answer;
    std::optional<std::string> host;
    int port = 0;
  };
  const std::vector<Case> cases = {
      {"lowest priority first", {Kind::found, {{20, 0, 465, "b.example.test"}, {10, 0, 587, "a.example.test"}}}, "a.example.test", 587},
      {"heaviest among equals", {Kind::found, {{10, 1, 465, "light.test"}, {10, 50, 466, "heavy.test"}}}, "heavy.test", 466},
      {"a sole \".\": not offered", {Kind::found, {{0, 0, 0, "."}}}, std::nullopt},
      {"a bad name passed over", {Kind::found, {{0, 0, 465, "bad_name!.test"}, {5, 0, 465, "good.test"}}}, "good.test", 465},
      {"an address is no target", {Kind::found, {{0, 0, 465, "192.0.2.1"}}}, std::nullopt},
      {"port 0 passed over", {Kind::found, {{0, 0, 0, "zero.test"}}}, std::nullopt},
      {"no records", {Kind::noRecords, {}}, std::nullopt},
      {"no answer", {Kind::failed, {}}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto service = serviceOf(c.answer);
    ASSERT_EQ(service.has_value(), c.host.has_value()) << c.name;
    if (!service) continue;
    EXPECT_EQ(service->host, *c.host) << c.name;
    EXPECT_EQ(service->port, c.port) << c.name;
  }
}

// ---- The settings file

AccountSettings qqAccount() {
  AccountSettings account;
  account.mailbox = "me@qq.com";
  account.servers = ProviderTable::builtIn().find("me@qq.com")->servers;
  return account;
}

TEST(SettingsText, ReplacesTheAccountsKeysAndKeepsEveryOtherLine) {
  const std::string existing =
      "# VUSK settings\n"
      "host = old.example.test\n"
      "port = 25\n"
      "  password = old-secret\n"
      "password_command = pass show mail\n"
      "# the vendors\n"
      "vendor.3 = samples@av.test\n"
      "track_minutes = 30\n"
      "reply_timeout_ms = 90000\n"
      "imap_host = imap.old.test\n";
  const std::string text = settingsTextWith(existing, qqAccount());
  EXPECT_EQ(text,
            "# VUSK settings\n"
            "host = smtp.qq.com\n"
            "port = 465\n"
            "tls = implicit\n"
            "mailbox = me@qq.com\n"
            "imap_host = imap.qq.com\n"
            "imap_port = 993\n"
            "imap_tls = implicit\n"
            "# the vendors\n"
            "vendor.3 = samples@av.test\n"
            "track_minutes = 30\n"
            "reply_timeout_ms = 90000\n");
  std::string error;
  const auto settings = settings::parseSettings(text, ".", error);
  ASSERT_TRUE(settings) << error;
  EXPECT_EQ(settings->trackMinutes, 30);
  EXPECT_TRUE(settings->password.empty());
  EXPECT_TRUE(settings->passwordCommand.empty());
}

TEST(SettingsText, WritesTheAccountAfterTheOpeningCommentsAndKeepsCrLf) {
  AccountSettings account = qqAccount();
  account.password = "code-1234";
  account.servers.auth = mail::AuthMechanism::xoauth2;
  const std::string text = settingsTextWith("# mine\r\n\r\ntrack_minutes = 5\r\n", account);
  EXPECT_EQ(text,
            "# mine\r\n\r\n"
            "host = smtp.qq.com\r\nport = 465\r\ntls = implicit\r\nmailbox = me@qq.com\r\npassword = code-1234\r\n"
            "auth = xoauth2\r\nimap_host = imap.qq.com\r\nimap_port = 993\r\nimap_tls = implicit\r\n"
            "track_minutes = 5\r\n");
}

TEST(SettingsText, TakesAnOAuthProviderOutWithTheOldLogIn) {
  // A provider left beside the password just tried would make the file a
  // fault; beside the keyring's secret it would take the log-in over.
  AccountSettings account = qqAccount();
  account.password = "code-1234";
  const std::string text = settingsTextWith(
      "oauth_provider = custom\noauth_client_id = vusk-test\noauth_device_endpoint = https://id.test/device\n"
      "oauth_token_endpoint = https://id.test/token\noauth_scope = mail\ntrack_minutes = 7\n",
      account);
  EXPECT_EQ(text.find("oauth_"), std::string::npos) << text;
  std::string error;
  const auto settings = settings::parseSettings(text, ".", error);
  ASSERT_TRUE(settings) << error;
  EXPECT_EQ(settings->password, "code-1234");
  EXPECT_EQ(settings->trackMinutes, 7);
}

TEST(SettingsText, KeepsTheOAuthClientAfterTheProgramsOwnAuthorization) {
  // The deployer's client, which the log-in just tried used; an old
  // password goes, as with any set-up.
  AccountSettings account;
  account.mailbox = "me@contoso.onmicrosoft.com";
  account.servers = ProviderTable::builtIn().find(account.mailbox)->servers;
  account.keepOAuthKeys = true;
  const std::string text = settingsTextWith(
      "# deployed\noauth_provider = microsoft\noauth_client_id = 00000000-aaaa-bbbb-cccc-000000000000\n"
      "oauth_tenant = contoso.onmicrosoft.com\npassword = old-secret\n",
      account);
  std::string error;
  const auto settings = settings::parseSettings(text, ".", error);
  ASSERT_TRUE(settings) << error << "\n" << text;
  EXPECT_EQ(settings->oauth.provider, settings::OAuthProvider::microsoft);
  EXPECT_EQ(settings->oauth.tenant, "contoso.onmicrosoft.com");
  EXPECT_EQ(settings->auth, mail::AuthMechanism::xoauth2);
  EXPECT_EQ(settings->mailbox, account.mailbox);
  EXPECT_EQ(text.find("password"), std::string::npos) << text;
}

// The deployer's OAuth 2.0 client read from a file that may name no
// account: only its own lines count, checked together as the full reader
// checks them.
TEST(OAuthPreset, IsReadFromAFileWithOrWithoutAnAccount) {
  const struct {
    const char* name;
    std::string text;
    bool read;
    settings::OAuthProvider provider;
    bool namesAccount;
    std::string error;
  } cases[] = {
      {"client alone", "oauth_provider = google\noauth_client_id = abc.apps\noauth_client_secret = s\n", true,
       settings::OAuthProvider::google, false, ""},
      {"beside an account and a line the full reader refuses",
       "host = smtp.test\nmailbox = me@mail.test\nnot a setting\nfrobnicate = 1\n\xEF\xBB\xBF\n"
       "oauth_provider = microsoft\noauth_client_id = id\n",
       true, settings::OAuthProvider::microsoft, true, ""},
      {"none", "# nothing yet\ntrack_minutes = 4\n", true, settings::OAuthProvider::none, false, ""},
      {"custom without its endpoints", "oauth_provider = custom\noauth_client_id = id\n", false,
       settings::OAuthProvider::none, false, "line 1: oauth_provider = custom without oauth_device_endpoint"},
      {"an endpoint in the clear",
       "oauth_provider = custom\noauth_client_id = id\noauth_device_endpoint = http://id.test/d\n"
       "oauth_token_endpoint = https://id.test/t\noauth_scope = mail\n",
       false, settings::OAuthProvider::none, false, "line 3: bad oauth_device_endpoint (expected an https:// address)"},
      {"given twice", "oauth_provider = google\noauth_client_id = a\noauth_client_id = b\n", false,
       settings::OAuthProvider::none, false, "line 3: duplicate key \"oauth_client_id\" (first given on line 2)"},
      {"an unknown oauth key", "oauth_provider = google\noauth_client_id = a\noauth_secret = b\n", false,
       settings::OAuthProvider::none, false, "line 3: unknown key"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    std::string error;
    const auto preset = settings::parseOAuthPreset(each.text, "/deployed", error);
    ASSERT_EQ(preset.has_value(), each.read) << error;
    if (!preset) {
      EXPECT_EQ(error, each.error);
      continue;
    }
    EXPECT_EQ(preset->oauth.provider, each.provider);
    EXPECT_EQ(preset->namesAccount, each.namesAccount);
  }
  std::string error;
  const auto withAuthority =
      settings::parseOAuthPreset("ca_file = company.pem\noauth_provider = google\noauth_client_id = a\n", "/deployed", error);
  ASSERT_TRUE(withAuthority) << error;
  // Beside the file, joined as the system joins paths.
  EXPECT_EQ(withAuthority->caFile, (std::filesystem::path("/deployed") / "company.pem").string());
  EXPECT_EQ(withAuthority->oauth.clientId, "a");
}

TEST(SettingsText, KeepsAByteOrderMarkBeforeTheFirstLine) {
  const std::string text = settingsTextWith("\xEF\xBB\xBFhost = old.test\ntrack_minutes = 3\n", qqAccount());
  EXPECT_EQ(text.rfind("\xEF\xBB\xBFhost = smtp.qq.com\n", 0), 0u) << text;
  std::string error;
  const auto settings = settings::parseSettings(text, ".", error);
  ASSERT_TRUE(settings) << error;
  EXPECT_EQ(settings->trackMinutes, 3);
}

TEST(SettingsFile, ANewOneIsPrivateAndLoadsBack) {
  test::TempFolder folder("vusk-setup");
  // Its folder is made too.
  const auto file = folder.path() / "config" / "vusk" / "vusk.conf";
  AccountSettings account = qqAccount();
  account.password = "code-1234";
  const WriteOutcome written = writeSettingsFile(file, account);
  ASSERT_TRUE(written.succeeded()) << written.detail;
  // Nothing left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);
  const settings::FileExposure exposure = settings::exposureOf(file, "vusk.conf");
  EXPECT_FALSE(exposure.unreadable) << *exposure.unreadable;
  EXPECT_FALSE(exposure.exposed) << *exposure.exposed;
  std::string error;
  const auto settings = settings::loadSettingsFile(file, error);
  ASSERT_TRUE(settings) << error;
  EXPECT_EQ(settings->host, "smtp.qq.com");
  EXPECT_EQ(settings->port, 465);
  EXPECT_EQ(settings->tls.mode, TlsMode::implicit);
  EXPECT_EQ(settings->mailbox, "me@qq.com");
  EXPECT_EQ(settings->password, "code-1234");
  EXPECT_EQ(settings->imapHost, "imap.qq.com");
}

TEST(SettingsFile, AnExistingOneKeepsItsOtherLinesAndLosesItsPassword) {
  test::TempFolder folder("vusk-setup");
  const auto file = folder.path() / "vusk.conf";
  std::ofstream(file, std::ios::binary) << "host = old.test\npassword = old-secret\nvendor.2 = v2@av.test\n";
  const WriteOutcome written = writeSettingsFile(file, qqAccount());
  ASSERT_TRUE(written.succeeded()) << written.detail;
  const std::string text = fileText(file);
  EXPECT_EQ(text.find("old-secret"), std::string::npos) << text;
  EXPECT_EQ(text.find("old.test"), std::string::npos) << text;
  std::string error;
  const auto settings = settings::loadSettingsFile(file, error);
  ASSERT_TRUE(settings) << error;
  EXPECT_EQ(settings->host, "smtp.qq.com");
  EXPECT_TRUE(settings->password.empty());
  EXPECT_EQ(settings->vendorOverrides.sample[1], "v2@av.test");
}

TEST(SettingsFile, AnUnreadableOneIsLeftAsItWas) {
  test::TempFolder folder("vusk-setup");
  // A folder where the file should be: not a settings file to replace.
  const auto file = folder.path() / "vusk.conf";
  std::filesystem::create_directories(file / "inside");
  const WriteOutcome written = writeSettingsFile(file, qqAccount());
  EXPECT_EQ(written.kind, WriteOutcome::Kind::existingUnreadable);
  EXPECT_TRUE(std::filesystem::is_directory(file / "inside"));
}

}  // namespace
}  // namespace vusk::setup

// ---- The dialog's fields

namespace vusk::workflow {
namespace {

SetupFields goodFields() {
  return {"me@qq.com", "code-1234", "smtp.qq.com", "465", mail::TlsMode::implicit, "imap.qq.com", "993",
          mail::TlsMode::implicit};
}

TEST(SetupFieldsCheck, NamesTheFirstFieldThatCannotBeUsed) {
  struct Case {
    const char* name;
    void (*change)(SetupFields&);
    SetupField fault;
  };
  const std::vector<Case> cases = {
      {"no @", [](SetupFields& f) { f.address = "me.qq.com"; }, SetupField::address},
      {"nothing before @", [](SetupFields& f) { f.address = "@qq.com"; }, SetupField::address},
      {"two addresses", [](SetupFields& f) { f.address = "a@qq.com,b@qq.com"; }, SetupField::address},
      {"not ASCII", [](SetupFields& f) { f.address = "\xd3\xc3@qq.com"; }, SetupField::address},
      {"empty secret", [](SetupFields& f) { f.secret.clear(); }, SetupField::secret},
      {"secret with a line end", [](SetupFields& f) { f.secret = "ab\ncd"; }, SetupField::secret},
      {"host with a blank inside", [](SetupFields& f) { f.smtpHost = "smtp qq.com"; }, SetupField::smtpHost},
      {"no host", [](SetupFields& f) { f.smtpHost = ""; }, SetupField::smtpHost},
      {"port 0", [](SetupFields& f) { f.smtpPort = "0"; }, SetupField::smtpPort},
      {"port in words", [](SetupFields& f) { f.smtpPort = "465a"; }, SetupField::smtpPort},
      {"IMAP host", [](SetupFields& f) { f.imapHost = "imap..qq.com"; }, SetupField::imapHost},
      {"IMAP port too high", [](SetupFields& f) { f.imapPort = "65536"; }, SetupField::imapPort},
      {"IMAP in the clear", [](SetupFields& f) { f.imapTls = mail::TlsMode::none; }, SetupField::imapTls},
  };
  for (const Case& c : cases) {
    SetupFields fields = goodFields();
    c.change(fields);
    SetupField fault = SetupField::address;
    EXPECT_FALSE(serversOf(fields, mail::AuthMechanism::automatic, setup::ProviderNote::none, fault)) << c.name;
    EXPECT_EQ(fault, c.fault) << c.name;
  }
  SetupFields fields = goodFields();
  fields.smtpHost = " smtp.qq.com ";
  SetupField fault = SetupField::address;
  const auto servers = serversOf(fields, mail::AuthMechanism::xoauth2, setup::ProviderNote::oauthOnly, fault);
  ASSERT_TRUE(servers);
  EXPECT_EQ(servers->smtpHost, "smtp.qq.com");
  EXPECT_EQ(servers->smtpPort, 465);
  EXPECT_EQ(servers->auth, mail::AuthMechanism::xoauth2);
}

}  // namespace
}  // namespace vusk::workflow
