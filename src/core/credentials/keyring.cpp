#include "credentials/keyring.h"

#include <utility>

#include "mail/smtp/secret_text.h"

namespace vusk::credentials {
namespace {

// A short string lives inside its object, and a move copies it from there:
// the source's own room is wiped too.
void takeSecret(std::string& into, std::string& from) noexcept {
  mail::wipe(into);
  into = std::move(from);
  from.resize(from.capacity());
  mail::wipe(from);
}

}  // namespace

KeyringOutcome::KeyringOutcome(KeyringOutcome&& other) noexcept : kind(other.kind), problem(other.problem) {
  takeSecret(secret, other.secret);
}

KeyringOutcome& KeyringOutcome::operator=(KeyringOutcome&& other) noexcept {
  if (this == &other) return *this;
  kind = other.kind;
  problem = other.problem;
  takeSecret(secret, other.secret);
  return *this;
}

KeyringOutcome::~KeyringOutcome() { mail::wipe(secret); }

}  // namespace vusk::credentials
