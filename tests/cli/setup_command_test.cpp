// vusk-send --setup as a user runs it, its answers on standard input: the
// log-in tried against the relay, the secret stored in GNOME Keyring (a
// private D-Bus session, tests/support/with_keyring.sh), the settings file
// written, and the next vusk-send sending with it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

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

const std::string kNoBus = "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/vusk-test-bus";

std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SetupCommand : public testing::Test, protected SendCommandFixture {
 protected:
  explicit SetupCommand(RelayTls tls = RelayTls::plain) : SendCommandFixture(relayWith(tls)) {
    makeFile(file("sample.zip"), 1000);
    // The relay's row, as a deployer gives it: its port is the run's.
    std::ofstream(providers, std::ios::binary)
        << "# the test relay\nvusk.test\t127.0.0.1\t" << relay.port() << "\t" << (tls == RelayTls::plain ? "none" : "starttls")
        << "\t127.0.0.1\t993\timplicit\tauto\tnone\n";
    credentials::removeSecret(entry());
  }
  ~SetupCommand() override { credentials::removeSecret(entry()); }

  credentials::KeyringEntry entry() const { return {relay.user(), "127.0.0.1"}; }

  // vusk-send --setup with `answers` on standard input.
  SendResult setUp(const std::filesystem::path& config, const std::string& answers,
                   const std::vector<std::string>& environment = {}) {
    const auto input = file("answers.txt");
    std::ofstream(input, std::ios::binary) << answers;
    SendResult result =
        runSend({"--config", config.string(), "--setup", "--providers", providers.string()}, home.path(), environment, input);
    std::filesystem::remove(input);
    return result;
  }

  // The address, Enter for each of the six proposed values, the secret.
  std::string answersWith(const std::string& secret) const { return relay.user() + "\n\n\n\n\n\n\n" + secret + "\n"; }

  SendResult sendWith(const std::filesystem::path& config) {
    return runSend({"--config", config.string(), "--vendors", "4", file("sample.zip").string()}, home.path());
  }

  std::filesystem::path providers = file("providers.tsv");
  std::filesystem::path newConfig = home.path() / "made" / "vusk.conf";
};

TEST_F(SetupCommand, WritesTheFileAndStoresTheSecretForTheNextSend) {
  const SendResult setup = setUp(newConfig, answersWith(relay.password()));
  ASSERT_EQ(setup.exitCode, 0) << setup.err;
  EXPECT_THAT(setup.out, HasSubstr("Settings written to " + newConfig.string()));
  EXPECT_THAT(setup.out + setup.err, Not(HasSubstr(relay.password())));
  const std::string text = fileText(newConfig);
  EXPECT_THAT(text, HasSubstr("port = " + std::to_string(relay.port()) + "\n"));
  EXPECT_THAT(text, HasSubstr("mailbox = " + relay.user() + "\n"));
  EXPECT_THAT(text, Not(HasSubstr("password")));
  EXPECT_EQ(relay.sessions().size(), 1u);

  const SendResult sent = sendWith(newConfig);
  EXPECT_EQ(sent.exitCode, 0) << sent.err;
  EXPECT_THAT(sent.out, HasSubstr(kSentLine));
  ASSERT_EQ(relay.messages().size(), 1u);
  EXPECT_EQ(relay.messages().front().login, relay.user());
}

TEST_F(SetupCommand, AChangedValueIsTakenAndAWrongSecretWritesNothing) {
  // The table's port is wrong; the port typed instead is the one tried.
  std::ofstream(providers, std::ios::binary) << "vusk.test\t127.0.0.1\t1\tnone\t127.0.0.1\t993\timplicit\tauto\tnone\n";
  const std::string answers = relay.user() + "\n\n" + std::to_string(relay.port()) + "\n\n\n\n\nwrong-secret\n";
  const SendResult setup = setUp(newConfig, answers);
  EXPECT_EQ(setup.exitCode, 1);
  EXPECT_THAT(setup.err, HasSubstr("535"));
  EXPECT_THAT(setup.err, HasSubstr("设置未保存"));
  EXPECT_FALSE(std::filesystem::exists(newConfig));
  EXPECT_FALSE(std::filesystem::exists(newConfig.parent_path()) && !std::filesystem::is_empty(newConfig.parent_path()));
  EXPECT_EQ(credentials::readSecret(entry()).kind, credentials::KeyringOutcome::Kind::notFound);
  ASSERT_EQ(relay.sessions().size(), 1u);
  EXPECT_FALSE(relay.sessions().front().has("auth-accepted"));
}

TEST_F(SetupCommand, WithoutAKeyringAsksAndKeepsTheSecretInThePrivateFileOnYes) {
  const SendResult refused = setUp(newConfig, answersWith(relay.password()) + "n\n", {kNoBus});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_THAT(refused.err, HasSubstr("无法使用系统密钥环"));
  EXPECT_FALSE(std::filesystem::exists(newConfig));

  const SendResult kept = setUp(newConfig, answersWith(relay.password()) + "y\n", {kNoBus});
  ASSERT_EQ(kept.exitCode, 0) << kept.err;
  EXPECT_THAT(fileText(newConfig), HasSubstr("password = " + relay.password() + "\n"));
  struct stat status {};
  ASSERT_EQ(::stat(newConfig.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  const SendResult sent = sendWith(newConfig);
  EXPECT_EQ(sent.exitCode, 0) << sent.err;
}

TEST_F(SetupCommand, RefusesAnAddressThatIsNone) {
  const SendResult setup = setUp(newConfig, "not an address\n");
  EXPECT_EQ(setup.exitCode, 2);
  EXPECT_THAT(setup.err, HasSubstr("邮箱地址不正确"));
  EXPECT_TRUE(relay.sessions().empty());
}

// Set up again on demand: the file's account is proposed, and the file
// keeps its other lines (its ca_file, which the trial log-in over STARTTLS
// trusts too).
class SetupCommandOverAFile : public SetupCommand {
 protected:
  SetupCommandOverAFile() : SetupCommand(RelayTls::starttls) {}
};

TEST_F(SetupCommandOverAFile, ReplacesTheAccountAndKeepsTheRest) {
  SettingsFields fields = settingsFor(relay);
  fields.host = "old.vusk.test";
  fields.moreLines = {"track_minutes = 9"};
  writeSettingsFile(settingsFile, fields);
  // The file's own account is what Enter keeps: both hosts are typed anew.
  const SendResult setup =
      setUp(settingsFile, relay.user() + "\n127.0.0.1\n\n\n127.0.0.1\n\n\n" + relay.password() + "\n");
  ASSERT_EQ(setup.exitCode, 0) << setup.err;
  const std::string text = fileText(settingsFile);
  EXPECT_THAT(text, HasSubstr("track_minutes = 9\n"));
  EXPECT_THAT(text, HasSubstr("ca_file = "));
  EXPECT_THAT(text, HasSubstr("vendor.4 = "));
  EXPECT_THAT(text, Not(HasSubstr("old.vusk.test")));
  EXPECT_THAT(text, Not(HasSubstr("password")));
  const SendResult sent = sendWith(settingsFile);
  EXPECT_EQ(sent.exitCode, 0) << sent.err;
  ASSERT_EQ(relay.messages().size(), 1u);
  EXPECT_TRUE(relay.messages().front().tls);
}

}  // namespace
}  // namespace vusk::test
