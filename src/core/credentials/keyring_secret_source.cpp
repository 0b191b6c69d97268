#include "credentials/keyring_secret_source.h"

#include <utility>

namespace vusk::credentials {

KeyringSecretSource::KeyringSecretSource(KeyringEntry entry) : entry_(std::move(entry)) {}

std::variant<std::string, mail::SecretFault> KeyringSecretSource::fetch(const std::atomic<bool>& stop) {
  KeyringOutcome read = readSecret(entry_, &stop);
  // A wait the program's closing cut short is no fault of the keyring's.
  if (read.kind != KeyringOutcome::Kind::done && stop.load())
    return mail::SecretFault{.kind = mail::SecretFault::Kind::stopped};
  // An empty entry is no password: the log-in is not tried with one.
  if (read.kind == KeyringOutcome::Kind::done && read.secret.empty())
    return mail::SecretFault{.kind = mail::SecretFault::Kind::notInKeyring};
  if (read.kind != KeyringOutcome::Kind::done) return secretFaultOf(read);
  return std::move(read.secret);
}

mail::SecretFault secretFaultOf(const KeyringOutcome& outcome) {
  using Fault = mail::SecretFault::Kind;
  switch (outcome.kind) {
    case KeyringOutcome::Kind::notFound:
      return {.kind = Fault::notInKeyring};
    case KeyringOutcome::Kind::unavailable:
      return {.kind = Fault::keyringUnavailable, .keyringProblem = outcome.problem};
    case KeyringOutcome::Kind::done:
    case KeyringOutcome::Kind::failed:
      break;
  }
  return {.kind = Fault::keyringUnavailable, .keyringProblem = mail::KeyringProblem::failed};
}

}  // namespace vusk::credentials
