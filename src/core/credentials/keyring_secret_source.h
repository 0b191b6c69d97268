#pragma once

#include <atomic>
#include <string>
#include <variant>

#include "credentials/keyring.h"
#include "mail/sasl/secret_source.h"

namespace vusk::credentials {

// The secret the system's keyring holds for the account at its SMTP
// server, read anew before each log-in: a password changed in the keyring
// is the one the next log-in uses.
class KeyringSecretSource : public mail::SecretSource {
 public:
  explicit KeyringSecretSource(KeyringEntry entry);
  std::variant<std::string, mail::SecretFault> fetch(const std::atomic<bool>& stop) override;

 private:
  KeyringEntry entry_;
};

// Why a keyring call gave no secret, as a log-in's fault: also what
// vusk-send --store-password says when it cannot store one.
mail::SecretFault secretFaultOf(const KeyringOutcome& outcome);

}  // namespace vusk::credentials
