// The keyring out of reach: no D-Bus session (run by CTest with
// DBUS_SESSION_BUS_ADDRESS naming a socket that does not exist), or a
// session without a Secret Service (tests/support/with_keyring.sh
// --no-service). Every call says which, and so does the log-in.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <string_view>
#include <variant>

#include "credentials/keyring.h"
#include "credentials/keyring_secret_source.h"
#include "mail/reason_texts.h"
#include "wording/describe.h"

namespace vusk::credentials {
namespace {

void expectEveryCallUnavailable(mail::KeyringProblem problem, std::string_view says) {
  const KeyringEntry entry{"submit@vusk.test", "smtp.vusk.test"};
  const KeyringOutcome outcomes[] = {readSecret(entry), storeSecret(entry, "never-stored"), removeSecret(entry)};
  for (const auto& outcome : outcomes) {
    EXPECT_EQ(outcome.kind, KeyringOutcome::Kind::unavailable);
    EXPECT_EQ(outcome.problem, problem);
    EXPECT_EQ(outcome.secret, "");
  }
  const std::atomic<bool> stop{false};
  KeyringSecretSource source(entry);
  const auto fetched = source.fetch(stop);
  ASSERT_TRUE(std::holds_alternative<mail::SecretFault>(fetched));
  const auto fault = std::get<mail::SecretFault>(fetched);
  EXPECT_EQ(fault.kind, mail::SecretFault::Kind::keyringUnavailable);
  EXPECT_EQ(fault.keyringProblem, problem);
  EXPECT_EQ(wording::describe(fault), std::string(mail::reasons::kKeyringUnavailable) + std::string(says));
}

TEST(KeyringWithoutSession, EveryCallSaysThereIsNoSession) {
  expectEveryCallUnavailable(mail::KeyringProblem::noSession, mail::reasons::kKeyringNoSession);
}

TEST(KeyringWithoutService, EveryCallSaysTheSessionHasNoKeyring) {
  expectEveryCallUnavailable(mail::KeyringProblem::noService, mail::reasons::kKeyringNoService);
}

}  // namespace
}  // namespace vusk::credentials
