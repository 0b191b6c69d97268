// The keyring with no D-Bus session to reach it through: run by CTest with
// DBUS_SESSION_BUS_ADDRESS naming a socket that does not exist.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <variant>

#include "credentials/keyring.h"
#include "credentials/keyring_secret_source.h"
#include "mail/reason_texts.h"
#include "wording/describe.h"

namespace vusk::credentials {
namespace {

TEST(KeyringWithoutSession, EveryCallSaysThereIsNoSession) {
  const KeyringEntry entry{"submit@vusk.test", "smtp.vusk.test"};
  const KeyringOutcome outcomes[] = {readSecret(entry), storeSecret(entry, "never-stored"), removeSecret(entry)};
  for (const auto& outcome : outcomes) {
    EXPECT_EQ(outcome.kind, KeyringOutcome::Kind::unavailable);
    EXPECT_EQ(outcome.problem, mail::KeyringProblem::noSession);
    EXPECT_EQ(outcome.secret, "");
  }
  const std::atomic<bool> stop{false};
  KeyringSecretSource source(entry);
  const auto fetched = source.fetch(stop);
  ASSERT_TRUE(std::holds_alternative<mail::SecretFault>(fetched));
  const auto fault = std::get<mail::SecretFault>(fetched);
  EXPECT_EQ(fault.kind, mail::SecretFault::Kind::keyringUnavailable);
  EXPECT_EQ(fault.keyringProblem, mail::KeyringProblem::noSession);
  EXPECT_EQ(wording::describe(fault),
            std::string(mail::reasons::kKeyringUnavailable) + std::string(mail::reasons::kKeyringNoSession));
}

}  // namespace
}  // namespace vusk::credentials
