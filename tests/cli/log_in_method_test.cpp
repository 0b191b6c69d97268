// vusk-send logging in with an OAuth 2.0 access token (XOAUTH2 and
// OAUTHBEARER, the relay checking the token) and with the secret printed by
// the password command; what each refusal and each failed command tells the
// user, and that no secret appears in anything the program prints.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "send_fixture.h"

namespace vusk::test {
namespace {

using testing::HasSubstr;
using testing::Not;

constexpr const char* kLogInFailed = "登录指定SMTP邮件服务器“127.0.0.1”失败!";

RelayOptions oauthRelay() {
  RelayOptions options = relayWith(RelayTls::starttls);
  options.authMechanisms = "XOAUTH2,OAUTHBEARER";
  options.password = "ya29.access-token-of-the-test";  // what the relay takes as the account's token
  return options;
}

class LogInMethod : public testing::Test, protected SendCommandFixture {
 protected:
  LogInMethod() : SendCommandFixture(oauthRelay()) { makeFile(file("sample.zip"), 1000); }

  // Settings whose secret is what `command` prints, for `auth`.
  void useCommand(const std::string& command, const std::string& auth) {
    SettingsFields fields = settingsFor(relay);
    fields.password.clear();
    fields.moreLines = {"password_command = " + command, "auth = " + auth};
    writeSettingsFile(settingsFile, fields);
  }

  SendResult sendSample() { return send({"--vendors", "4", file("sample.zip").string()}); }

  void expectNoSecretIn(const SendResult& result, const std::string& secret) {
    EXPECT_THAT(result.out, Not(HasSubstr(secret)));
    EXPECT_THAT(result.err, Not(HasSubstr(secret)));
  }
};

TEST_F(LogInMethod, TheTokenFromTheCommandLogsInByEitherOAuthMechanism) {
  for (const std::string auth : {"xoauth2", "oauthbearer"}) {
    SCOPED_TRACE(auth);
    // The first line is the token; a tool's further lines are not.
    useCommand("printf '%s\\n%s\\n' '" + relay.password() + "' 'second line'", auth);
    const SendResult result = sendSample();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr(kSentLine));
    expectNoSecretIn(result, relay.password());
  }
  const auto messages = relay.messages();
  ASSERT_EQ(messages.size(), 2u);
  for (const auto& message : messages) EXPECT_EQ(message.login, relay.user());
}

// A token the server refuses: the server's words and the error's status,
// never the token; nothing sent.
TEST_F(LogInMethod, ARefusedTokenSaysTheServersErrorAndNotTheToken) {
  const std::string expired = "ya29.expired-token-of-the-test";
  useCommand("echo " + expired, "xoauth2");
  const SendResult result = sendSample();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr(std::string(kLogInFailed) + " 535 5.7.8 Authentication credentials invalid "
                                                                "(invalid_token)"));
  expectNoSecretIn(result, expired);
  EXPECT_TRUE(relay.messages().empty());
}

// The command gives no secret: the log-in is not tried, and the user is
// told what went wrong with the command.
TEST_F(LogInMethod, ACommandThatGivesNoSecretFailsTheLogInBeforeAnyConnection) {
  struct Case {
    const char* command;
    const char* says;
  };
  const Case cases[] = {
      {"echo not-this; exit 3", "密码命令(password_command)以状态3结束"},
      {"true", "密码命令(password_command)没有输出"},
      {"printf '\\n%s\\n' later-line", "密码命令(password_command)没有输出"},
      {"printf 'not-this\\033[2J\\n'", "密码命令(password_command)的输出含有控制字符"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    useCommand(c.command, "auto");
    const SendResult result = sendSample();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr(std::string(kLogInFailed) + " 未能取得登录密码：" + c.says));
    EXPECT_THAT(result.err, Not(HasSubstr("not-this")));
  }
  EXPECT_TRUE(relay.sessions().empty());
}

// auth names a mechanism the server does not offer: no other is tried.
TEST_F(LogInMethod, AMechanismTheServerLacksIsNamedAndNoneOtherTried) {
  useCommand("echo " + relay.password(), "plain");
  const SendResult result = sendSample();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr(std::string(kLogInFailed) + " 服务器不提供设置中指定的登录方式 PLAIN"));
  const auto sessions = relay.sessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_FALSE(sessions[0].has("AUTH"));
}

}  // namespace
}  // namespace vusk::test
