// vusk-send with the account's password in the system's keyring: stored
// by --store-password in one process, read by the send in another, against
// the relay. Run by CTest beside GNOME Keyring in a private D-Bus session
// (tests/support/with_keyring.sh); the cases without a session name a bus
// socket that does not exist.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "credentials/keyring.h"
#include "send_fixture.h"

namespace vusk::test {
namespace {

using testing::HasSubstr;
using testing::Not;

constexpr const char* kLogInFailed = "登录指定SMTP邮件服务器“127.0.0.1”失败! 未能取得登录密码：";
constexpr const char* kNoSession = "无法使用系统密钥环：没有可连接的用户会话";
const std::string kNoBus = "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/vusk-test-bus";

class KeyringSend : public testing::Test, protected SendCommandFixture {
 protected:
  KeyringSend() : SendCommandFixture(relayWith(RelayTls::starttls)) {
    makeFile(file("sample.zip"), 1000);
    // The account alone: no password, no password command. Others may
    // read such a file.
    SettingsFields fields = settingsFor(relay);
    fields.password.clear();
    writeSettingsFile(settingsFile, fields, 0644);
    // The tests share the keyring's session, and the relay's account.
    credentials::removeSecret(entry());
  }
  ~KeyringSend() override { credentials::removeSecret(entry()); }

  credentials::KeyringEntry entry() const { return {relay.user(), "127.0.0.1"}; }

  // vusk-send --store-password with `typed` on standard input (a pipe's
  // file, not a terminal); the file is gone again when it returns.
  SendResult storePassword(const std::string& typed, const std::vector<std::string>& environment = {}) {
    const auto input = file("typed.txt");
    std::ofstream(input, std::ios::binary) << typed;
    SendResult result = send({"--store-password"}, environment, input);
    std::filesystem::remove(input);
    return result;
  }

  SendResult send(std::vector<std::string> arguments, const std::vector<std::string>& environment = {},
                  const std::filesystem::path& input = {}) {
    arguments.insert(arguments.begin(), {"--config", settingsFile.string()});
    return runSend(arguments, home.path(), environment, input);
  }

  SendResult sendSample(const std::vector<std::string>& environment = {}) {
    return send({"--vendors", "4", file("sample.zip").string()}, environment);
  }

  std::string settingsText() const {
    std::ifstream in(settingsFile, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  void expectNoSecretIn(const SendResult& result, const std::string& secret) {
    EXPECT_THAT(result.out, Not(HasSubstr(secret)));
    EXPECT_THAT(result.err, Not(HasSubstr(secret)));
  }
};

TEST_F(KeyringSend, AStoredPasswordLogsInTheNextSend) {
  const SendResult stored = storePassword(relay.password() + "\n");
  EXPECT_EQ(stored.exitCode, 0) << stored.err;
  EXPECT_THAT(stored.out, HasSubstr("Stored the password for " + relay.user() + " at 127.0.0.1 in the system's keyring"));
  expectNoSecretIn(stored, relay.password());
  EXPECT_THAT(settingsText(), Not(HasSubstr(relay.password())));
  EXPECT_TRUE(relay.sessions().empty()) << "storing contacted the server";

  const SendResult sent = sendSample();
  EXPECT_EQ(sent.exitCode, 0) << sent.err;
  EXPECT_THAT(sent.out, HasSubstr(kSentLine));
  expectNoSecretIn(sent, relay.password());
  const auto messages = relay.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].login, relay.user());
}

// The keyring holds nothing for the account: the log-in is not tried.
TEST_F(KeyringSend, NoPasswordInTheKeyringFailsBeforeAnyConnection) {
  const SendResult result = sendSample();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr(std::string(kLogInFailed) + "系统密钥环中没有该账户的密码"));
  EXPECT_TRUE(relay.sessions().empty());
}

// Without a D-Bus session neither storing nor the send can use the
// keyring: both say so, and the relay hears nothing.
TEST_F(KeyringSend, WithoutASessionBusBothSayTheKeyringCannotBeUsed) {
  const SendResult stored = storePassword(relay.password() + "\n", {kNoBus});
  EXPECT_EQ(stored.exitCode, 1);
  EXPECT_THAT(stored.err, HasSubstr(std::string("vusk-send: --store-password: ") + kNoSession));
  EXPECT_THAT(stored.out, Not(HasSubstr("Stored")));
  expectNoSecretIn(stored, relay.password());

  const SendResult sent = sendSample({kNoBus});
  EXPECT_EQ(sent.exitCode, 1);
  EXPECT_THAT(sent.err, HasSubstr(std::string(kLogInFailed) + kNoSession));
  EXPECT_TRUE(relay.sessions().empty());
}

// A password in the settings wins over the keyring's; storing one says
// that it goes unused while the settings give theirs.
TEST_F(KeyringSend, TheSettingsPasswordWinsOverTheKeyrings) {
  writeSettingsFile(settingsFile, settingsFor(relay));
  const SendResult stored = storePassword("not-the-relays-password\n");
  EXPECT_EQ(stored.exitCode, 0) << stored.err;
  EXPECT_THAT(stored.out, HasSubstr("Note: the settings file gives password, which the log-in uses instead"));
  const SendResult sent = sendSample();
  EXPECT_EQ(sent.exitCode, 0) << sent.err;
  EXPECT_EQ(relay.messages().size(), 1u);
}

// Nothing typed, or a line no password has: nothing is stored, and the
// keyring's earlier password stays.
TEST_F(KeyringSend, NoUsablePasswordStoresNothing) {
  ASSERT_EQ(storePassword(relay.password() + "\r\n").exitCode, 0);
  struct Case {
    const char* typed;
    const char* says;
  };
  const Case cases[] = {
      {"", "no password given"},
      {"\n", "no password given"},
      {"kodr\x1b[2Jpostcard\n", "the password holds a control character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const SendResult result = storePassword(c.typed);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_THAT(result.err, HasSubstr(c.says));
    EXPECT_THAT(result.err, Not(HasSubstr("postcard")));
  }
  // The CR of a CR LF line end was no part of the password.
  const SendResult sent = sendSample();
  EXPECT_EQ(sent.exitCode, 0) << sent.err;
}

}  // namespace
}  // namespace vusk::test
