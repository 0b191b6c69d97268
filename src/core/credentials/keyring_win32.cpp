// The Windows Credential Manager: a generic credential per account and
// server, kept for the user on this machine.
#include <windows.h>
#include <wincred.h>

#include <memory>

#include "credentials/keyring.h"
#include "text/utf16_win32.h"

namespace vusk::credentials {
namespace {

using Kind = KeyringOutcome::Kind;
using mail::KeyringProblem;

struct CredentialFree {
  void operator()(CREDENTIALW* credential) const { CredFree(credential); }
};
using Credential = std::unique_ptr<CREDENTIALW, CredentialFree>;

std::wstring targetOf(const KeyringEntry& entry) {
  return text::utf16FromUtf8("vusk:" + entry.account + "@" + entry.server);
}

KeyringOutcome outcomeOf(DWORD error) {
  switch (error) {
    case ERROR_NOT_FOUND:
      return KeyringOutcome(Kind::notFound);
    // A service or batch logon has no credential store of its own.
    case ERROR_NO_SUCH_LOGON_SESSION:
      return KeyringOutcome::unavailableFor(KeyringProblem::noSession);
    default:
      return KeyringOutcome(Kind::failed);
  }
}

}  // namespace

KeyringOutcome readSecret(const KeyringEntry& entry, const std::atomic<bool>*) {
  // The store answers at once: there is no wait for `stop` to end.
  const std::wstring target = targetOf(entry);
  CREDENTIALW* raw = nullptr;
  if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &raw)) return outcomeOf(GetLastError());
  const Credential credential(raw);
  KeyringOutcome outcome(Kind::done);
  if (credential->CredentialBlobSize > 0 && credential->CredentialBlob) {
    outcome.secret.assign(reinterpret_cast<const char*>(credential->CredentialBlob), credential->CredentialBlobSize);
    SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
  }
  return outcome;
}

KeyringOutcome storeSecret(const KeyringEntry& entry, const std::string& secret) {
  std::wstring target = targetOf(entry);
  std::wstring user = text::utf16FromUtf8(entry.account);
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = target.data();
  credential.UserName = user.data();
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  // The secret as UTF-8 bytes, as it goes into the log-in.
  credential.CredentialBlobSize = static_cast<DWORD>(secret.size());
  credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(secret.data()));
  if (!CredWriteW(&credential, 0)) return outcomeOf(GetLastError());
  return KeyringOutcome(Kind::done);
}

KeyringOutcome removeSecret(const KeyringEntry& entry) {
  const std::wstring target = targetOf(entry);
  if (!CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) return outcomeOf(GetLastError());
  return KeyringOutcome(Kind::done);
}

}  // namespace vusk::credentials
