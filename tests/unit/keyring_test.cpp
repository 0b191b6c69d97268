// The system's keyring as the log-in meets it: GNOME Keyring's Secret
// Service in a private D-Bus session on Linux (tests/support/with_keyring.sh),
// wine's Credential Manager on Windows. Every entry is of this run alone
// (its accounts carry a number of its own) and is removed again.
#include "credentials/keyring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <variant>

#include "credentials/command_secret_source.h"
#include "credentials/keyring_secret_source.h"
#include "settings/settings.h"

namespace vusk::credentials {
namespace {

using Kind = KeyringOutcome::Kind;

// Entries of this run alone: test runs go side by side, and wine's store
// outlives a run.
KeyringEntry entryFor(const std::string& account, const std::string& server = "smtp.vusk.test") {
  static const unsigned run = std::random_device{}();
  return {account + "." + std::to_string(run) + "@vusk.test", server};
}

class Keyring : public testing::Test {
 protected:
  // Stored through the fixture: removed again when the test ends.
  void store(const KeyringEntry& entry, const std::string& secret) {
    stored_.push_back(entry);
    const KeyringOutcome outcome = storeSecret(entry, secret);
    ASSERT_EQ(outcome.kind, Kind::done);
  }
  ~Keyring() override {
    for (const auto& entry : stored_) removeSecret(entry);
  }

 private:
  std::vector<KeyringEntry> stored_;
};

TEST_F(Keyring, AStoredSecretIsReadBackUntilRemoved) {
  const KeyringEntry entry = entryFor("submit");
  // Non-ASCII and a space: the secret comes back as the same UTF-8 bytes.
  const std::string secret = "Kodr 口令 postcard-7!";
  store(entry, secret);
  KeyringOutcome read = readSecret(entry);
  ASSERT_EQ(read.kind, Kind::done);
  EXPECT_EQ(read.secret, secret);

  // Stored again: the new secret replaces the old one.
  store(entry, "second-password");
  read = readSecret(entry);
  ASSERT_EQ(read.kind, Kind::done);
  EXPECT_EQ(read.secret, "second-password");

  EXPECT_EQ(removeSecret(entry).kind, Kind::done);
  EXPECT_EQ(readSecret(entry).kind, Kind::notFound);
  EXPECT_EQ(removeSecret(entry).kind, Kind::notFound);
}

// An entry is the account at its server: another account, or the same
// one at another server, is another entry and finds nothing of this one.
TEST_F(Keyring, EntriesAreKeptApartByAccountAndServer) {
  const KeyringEntry entry = entryFor("submit");
  store(entry, "the-submit-password");
  const KeyringEntry others[] = {
      entryFor("other"),
      entryFor("submit", "smtp.elsewhere.test"),
      {entry.account, entry.server + ".test"},
      {entry.account.substr(1), entry.server},
  };
  for (const auto& other : others) {
    SCOPED_TRACE(other.account + " at " + other.server);
    EXPECT_EQ(readSecret(other).kind, Kind::notFound);
    EXPECT_EQ(removeSecret(other).kind, Kind::notFound);
  }
  const KeyringOutcome read = readSecret(entry);
  ASSERT_EQ(read.kind, Kind::done);
  EXPECT_EQ(read.secret, "the-submit-password");
}

// Settings without password and password_command log in with the
// keyring's secret for the mailbox at the host, fetched anew each time;
// the settings' own secret wins where they give one.
TEST_F(Keyring, SettingsWithoutASecretTakeTheKeyringsFromTheLogInMethod) {
  settings::Settings settings;
  settings.host = "smtp.vusk.test";
  settings.mailbox = entryFor("mailbox").account;
  const std::atomic<bool> stop{false};

  auto method = logInMethodOf(settings);
  ASSERT_TRUE(method.secretSource);
  auto fetched = method.secretSource->fetch(stop);
  ASSERT_TRUE(std::holds_alternative<mail::SecretFault>(fetched));
  EXPECT_EQ(std::get<mail::SecretFault>(fetched).kind, mail::SecretFault::Kind::notInKeyring);

  store(keyringEntryOf(settings), "first");
  fetched = method.secretSource->fetch(stop);
  ASSERT_TRUE(std::holds_alternative<std::string>(fetched));
  EXPECT_EQ(std::get<std::string>(fetched), "first");
  // Changed in the keyring: the next log-in has the new one.
  store(keyringEntryOf(settings), "second");
  fetched = method.secretSource->fetch(stop);
  ASSERT_TRUE(std::holds_alternative<std::string>(fetched));
  EXPECT_EQ(std::get<std::string>(fetched), "second");

  settings.password = "from-the-settings";
  EXPECT_FALSE(logInMethodOf(settings).secretSource);
  settings.password.clear();
  settings.passwordCommand = "echo from-the-command";
  method = logInMethodOf(settings);
  ASSERT_TRUE(method.secretSource);
  EXPECT_TRUE(dynamic_cast<CommandSecretSource*>(method.secretSource.get()));
}

// An empty entry is no password: the log-in is not tried with one.
TEST_F(Keyring, AnEmptyEntryIsNoSecret) {
  const KeyringEntry entry = entryFor("empty");
  store(entry, "");
  const std::atomic<bool> stop{false};
  KeyringSecretSource source(entry);
  const auto fetched = source.fetch(stop);
  ASSERT_TRUE(std::holds_alternative<mail::SecretFault>(fetched));
  EXPECT_EQ(std::get<mail::SecretFault>(fetched).kind, mail::SecretFault::Kind::notInKeyring);
}

}  // namespace
}  // namespace vusk::credentials
