// vusk-send with the program's own OAuth 2.0 tokens: --authorize runs the
// device authorization flow against a stand-in identity provider over
// HTTPS and keeps the refresh token in the keyring; each send trades it for
// an access token that the relay takes by XOAUTH2. Run by CTest beside
// GNOME Keyring in a private D-Bus session (tests/support/with_keyring.sh).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "credentials/keyring.h"
#include "send_fixture.h"
#include "support/oauth_stand_in.h"

namespace vusk::test {
namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

constexpr const char* kLogInFailed = "登录指定SMTP邮件服务器“127.0.0.1”失败! 未能取得登录密码：";
constexpr const char* kAuthorizeFailed = "vusk-send: --authorize: 授权失败：";
// What the relay takes as the account's secret: the access token the
// stand-in's refresh grant hands out, and no other.
constexpr const char* kAccessToken = "ya29.refreshed-access-token-of-the-test";

RelayOptions oauthRelay() {
  RelayOptions options = relayWith(RelayTls::starttls);
  options.authMechanisms = "XOAUTH2";
  options.password = kAccessToken;
  return options;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class OAuthSend : public testing::Test, protected SendCommandFixture {
 protected:
  explicit OAuthSend(bool trustedProvider = true)
      : SendCommandFixture(oauthRelay()), provider(kAccessToken, trustedProvider) {
    makeFile(file("sample.zip"), 1000);
    // One ca_file for both peers, as a deployment with a private authority has.
    std::ofstream(file("authorities.pem"), std::ios::binary)
        << readFile(relay.caFile()) << readFile(provider.authorityFile());
    useClient("vusk-test-client");
    credentials::removeSecret(entry());
  }
  ~OAuthSend() override { credentials::removeSecret(entry()); }

  void useClient(const std::string& clientId) {
    SettingsFields fields = settingsFor(relay);
    fields.password.clear();
    fields.caFile = file("authorities.pem").string();
    fields.moreLines = {"oauth_provider = custom",
                        "oauth_client_id = " + clientId,
                        "oauth_device_endpoint = " + provider.deviceEndpoint(),
                        "oauth_token_endpoint = " + provider.tokenEndpoint(),
                        "oauth_scope = https://mail.vusk.test/ offline_access"};
    writeSettingsFile(settingsFile, fields);
  }

  // Where the refresh token is kept: apart from any password of the account.
  credentials::KeyringEntry entry() const { return {relay.user(), "oauth2:" + provider.tokenEndpoint()}; }

  std::string storedRefreshToken() const {
    const credentials::KeyringOutcome read = credentials::readSecret(entry());
    return read.kind == credentials::KeyringOutcome::Kind::done ? read.secret : std::string();
  }

  SendResult authorize() { return send({"--authorize"}); }
  SendResult sendSample() { return send({"--vendors", "4", file("sample.zip").string()}); }

  // No token in anything the program printed, nor in any file of its
  // folder (the settings file included).
  void expectNoTokenAnywhere(const std::vector<SendResult>& results, const std::string& token) {
    ASSERT_FALSE(token.empty());
    for (const auto& result : results) {
      EXPECT_THAT(result.out, Not(HasSubstr(token)));
      EXPECT_THAT(result.err, Not(HasSubstr(token)));
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
      if (entry.is_regular_file()) EXPECT_THAT(readFile(entry.path()), Not(HasSubstr(token))) << entry.path();
  }

  OAuthStandIn provider;
};

TEST_F(OAuthSend, AuthorizedOnceEachSendLogsInWithAFreshAccessToken) {
  const SendResult authorized = authorize();
  EXPECT_EQ(authorized.exitCode, 0) << authorized.err << provider.output();
  EXPECT_THAT(authorized.out, AllOf(HasSubstr("https://127.0.0.1:"), HasSubstr("/activate"),
                                    HasSubstr("代码：WDJB-MJHT"), HasSubstr("授权成功，刷新令牌已存入系统密钥环")));
  // Pending, then slow_down (five seconds more), then the tokens.
  EXPECT_THAT(provider.requests(),
              ElementsAre("device vusk-test-client", "poll vusk-test-client authorization_pending",
                          "poll vusk-test-client slow_down", "poll vusk-test-client tokens"));
  const std::string firstRefreshToken = storedRefreshToken();
  EXPECT_THAT(firstRefreshToken, StartsWith("refresh-"));
  EXPECT_TRUE(relay.sessions().empty()) << "authorizing contacted the mail server";

  // Two sends: the stand-in retires each refresh token it takes, so the
  // second works only with the rotated one stored by the first.
  const SendResult first = sendSample();
  EXPECT_EQ(first.exitCode, 0) << first.err;
  const std::string secondRefreshToken = storedRefreshToken();
  EXPECT_THAT(secondRefreshToken, StartsWith("refresh-"));
  EXPECT_NE(secondRefreshToken, firstRefreshToken);
  const SendResult second = sendSample();
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_THAT(second.out, HasSubstr(kSentLine));

  const auto messages = relay.messages();
  ASSERT_EQ(messages.size(), 2u);
  for (const auto& message : messages) EXPECT_EQ(message.login, relay.user());
  const auto requests = provider.requests();
  EXPECT_THAT(std::vector<std::string>(requests.begin() + 4, requests.end()), ElementsAre("refresh ok", "refresh ok"));
  for (const auto& token : {firstRefreshToken, secondRefreshToken, std::string(kAccessToken)})
    expectNoTokenAnywhere({authorized, first, second}, token);
}

// A refresh token the provider has revoked: the provider's error, and the
// mail server is not contacted at all.
TEST_F(OAuthSend, ARevokedRefreshTokenFailsWithTheProvidersError) {
  ASSERT_EQ(credentials::storeSecret(entry(), "refresh-revoked-long-ago").kind,
            credentials::KeyringOutcome::Kind::done);
  const SendResult result = sendSample();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr(std::string(kLogInFailed) + "身份提供方拒绝了令牌请求：invalid_grant "
                                                                "(Token has been expired or revoked.)"));
  EXPECT_THAT(provider.requests(), ElementsAre("refresh invalid_grant"));
  EXPECT_TRUE(relay.sessions().empty());
  EXPECT_TRUE(relay.messages().empty());
}

TEST_F(OAuthSend, WithoutAuthorizationTheSendSaysHowToAuthorize) {
  const SendResult result = sendSample();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr(std::string(kLogInFailed) + "系统密钥环中没有该账户的OAuth 2.0刷新令牌，请先运行 "
                                                                "vusk-send --authorize 完成授权"));
  EXPECT_THAT(provider.requests(), IsEmpty());
  EXPECT_TRUE(relay.sessions().empty());
}

// The user declines at the provider's page, or lets the code run out:
// nothing is stored, and the reason names the provider's error.
TEST_F(OAuthSend, AnAuthorizationDeclinedOrExpiredStoresNothing) {
  struct Case {
    const char* client;
    const char* says;
  };
  const Case cases[] = {
      {"denying-client", "身份提供方拒绝了令牌请求：用户拒绝了授权 access_denied"},
      {"expiring-client", "身份提供方拒绝了令牌请求：授权码已过期，请重新授权 expired_token"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.client);
    useClient(c.client);
    const SendResult result = authorize();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr(std::string(kAuthorizeFailed) + c.says));
    EXPECT_THAT(result.out, Not(HasSubstr("授权成功")));
    EXPECT_EQ(storedRefreshToken(), "");
  }
}

// --setup for an address whose provider takes OAuth 2.0 alone, over a file
// that holds only the deployer's client: no secret is asked for, the page
// and the code are printed, and once the user has authorized the program
// the file is written with the client and no secret; it then sends.
TEST_F(OAuthSend, SetupOfAnOAuthOnlyProviderAuthorizesOnTheTerminal) {
  const std::filesystem::path deployed = home.path() / "deployed" / "vusk.conf";
  std::filesystem::create_directories(deployed.parent_path());
  std::ofstream(deployed, std::ios::binary)
      << "ca_file = " << file("authorities.pem").string() << "\noauth_provider = custom\n"
      << "oauth_client_id = quick-client\noauth_device_endpoint = " << provider.deviceEndpoint()
      << "\noauth_token_endpoint = " << provider.tokenEndpoint()
      << "\noauth_scope = https://mail.vusk.test/ offline_access\nvendor.4 = vendor4@av.test\n";
  const std::filesystem::path providers = file("providers.tsv");
  std::ofstream(providers, std::ios::binary) << "vusk.test\t127.0.0.1\t" << relay.port()
                                              << "\tstarttls\t127.0.0.1\t993\timplicit\txoauth2\toauth-only\n";
  // The address, then Enter for each of the six proposed values: no secret.
  const std::filesystem::path answers = file("answers.txt");
  std::ofstream(answers, std::ios::binary) << relay.user() << "\n\n\n\n\n\n\n";
  const SendResult setup =
      runSend({"--config", deployed.string(), "--setup", "--providers", providers.string()}, home.path(), {}, answers);
  ASSERT_EQ(setup.exitCode, 0) << setup.err << provider.output();
  EXPECT_THAT(setup.out, AllOf(HasSubstr("代码：WDJB-MJHT"), HasSubstr("/activate"),
                               HasSubstr("Settings written to " + deployed.string())));
  EXPECT_THAT(setup.err, Not(HasSubstr("Password")));
  const std::string text = readFile(deployed);
  EXPECT_THAT(text, AllOf(HasSubstr("oauth_client_id = quick-client"), HasSubstr("auth = xoauth2"),
                          HasSubstr("mailbox = " + relay.user()), Not(HasSubstr("password"))));
  ASSERT_EQ(relay.sessions().size(), 1u) << "the trial log-in";
  EXPECT_TRUE(relay.sessions().front().has("auth-accepted"));

  const SendResult sent =
      runSend({"--config", deployed.string(), "--vendors", "4", file("sample.zip").string()}, home.path());
  EXPECT_EQ(sent.exitCode, 0) << sent.err;
  expectNoTokenAnywhere({setup, sent}, kAccessToken);
  expectNoTokenAnywhere({setup, sent}, storedRefreshToken());
}

class UntrustedProvider : public OAuthSend {
 protected:
  UntrustedProvider() : OAuthSend(false) {}
};

// The provider's certificate comes from an authority the settings do not
// trust: neither the authorization nor the refresh sends it anything.
TEST_F(UntrustedProvider, IsToldNothing) {
  ASSERT_EQ(credentials::storeSecret(entry(), "refresh-that-must-stay-home").kind,
            credentials::KeyringOutcome::Kind::done);
  const SendResult sent = sendSample();
  EXPECT_EQ(sent.exitCode, 1);
  EXPECT_THAT(sent.err, HasSubstr(std::string(kLogInFailed) +
                                  "向身份提供方请求令牌失败：身份提供方的证书不受信任或与主机名不符"));
  const SendResult authorized = authorize();
  EXPECT_EQ(authorized.exitCode, 1);
  EXPECT_THAT(authorized.err,
              HasSubstr(std::string(kAuthorizeFailed) + "向身份提供方请求令牌失败：身份提供方的证书不受信任"));
  EXPECT_THAT(provider.requests(), IsEmpty());
  EXPECT_TRUE(relay.sessions().empty());
  expectNoTokenAnywhere({sent, authorized}, "refresh-that-must-stay-home");
}

}  // namespace
}  // namespace vusk::test
