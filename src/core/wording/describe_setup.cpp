// The account set-up's notes, states and question in the system's words.
#include "mail/reason_texts.h"
#include "setup/setup_texts.h"
#include "wording/describe.h"

namespace vusk::wording {

namespace texts = setup::texts;

std::string describe(setup::ProviderNote note) {
  using setup::ProviderNote;
  switch (note) {
    case ProviderNote::none:
      return {};
    case ProviderNote::authorisationCode:
      return std::string(texts::kNoteAuthorisationCode);
    case ProviderNote::appPassword:
      return std::string(texts::kNoteAppPassword);
    case ProviderNote::oauthOnly:
      return std::string(texts::kNoteOauthOnly);
    case ProviderNote::browserAuthorization:
      return std::string(texts::kNoteBrowserAuthorization);
  }
  return {};
}

namespace {

std::string_view fieldFault(workflow::SetupField field) {
  using workflow::SetupField;
  switch (field) {
    case SetupField::address:
      return texts::kAddressInvalid;
    case SetupField::secret:
      return texts::kSecretInvalid;
    case SetupField::smtpHost:
      return texts::kSmtpHostInvalid;
    case SetupField::smtpPort:
      return texts::kSmtpPortInvalid;
    case SetupField::smtpTls:
      return texts::kSmtpHostInvalid;
    case SetupField::imapHost:
      return texts::kImapHostInvalid;
    case SetupField::imapPort:
      return texts::kImapPortInvalid;
    case SetupField::imapTls:
      return texts::kImapTlsInvalid;
  }
  return texts::kAddressInvalid;
}

std::string keyringUnavailable(mail::KeyringProblem problem) {
  return describe(mail::SecretFault{.kind = mail::SecretFault::Kind::keyringUnavailable, .keyringProblem = problem});
}

}  // namespace

std::string describe(const workflow::SetupState& state) {
  using Kind = workflow::SetupState::Kind;
  switch (state.kind) {
    case Kind::enterAccount:
      return std::string(texts::kEnterAccount);
    case Kind::lookingUp:
      return std::string(texts::kLookingUp);
    case Kind::proposedFromTable:
      return std::string(texts::kProposedFromTable);
    case Kind::proposedFromSrv:
      return std::string(texts::kProposedFromSrv);
    case Kind::nothingProposed:
      return std::string(texts::kNothingProposed);
    case Kind::fieldInvalid:
      return std::string(fieldFault(state.field));
    case Kind::tryingLogIn:
      return std::string(texts::kTryingLogIn);
    case Kind::logInFailed:
      return std::string(texts::kLogInFailed) + describe(state.login);
    case Kind::askingKeepInFile:
      return keyringUnavailable(state.keyringProblem);
    case Kind::keyringFailed:
      return std::string(texts::kKeyringFailed) + keyringUnavailable(state.keyringProblem);
    case Kind::fileNotWritten:
      return std::string(texts::kFileNotWritten) + visibleText(state.write.detail);
    case Kind::notSaved:
      return std::string(texts::kNotSaved);
    case Kind::saved:
      return std::string(texts::kSaved);
    case Kind::savedWithSecretInFile:
      return std::string(texts::kSavedWithSecretInFile);
    case Kind::requestingAuthorization:
      return std::string(texts::kRequestingAuthorization);
    case Kind::authorizeInBrowser: {
      // The page and the code each on a line of its own, for the user to
      // find and copy; both are the provider's, shown as plain text.
      namespace reasons = mail::reasons;
      return std::string(texts::kAuthorizeInBrowser) + "\n" + std::string(reasons::kAuthorizePage) +
             visibleText(state.webAddress) + "\n" + std::string(reasons::kAuthorizeCode) +
             visibleText(state.userCode) + "  " + std::string(reasons::kAuthorizeWaiting);
    }
    case Kind::authorizationFailed:
      return std::string(texts::kAuthorizationFailed) + describe(state.secret);
    case Kind::authorizationNeedsKeyring:
      return std::string(texts::kAuthorizationNeedsKeyring) + keyringUnavailable(state.keyringProblem);
    case Kind::savedWithAuthorization:
      return std::string(texts::kSavedWithAuthorization);
  }
  return {};
}

std::string describeKeepSecretInFile(mail::KeyringProblem problem) {
  return keyringUnavailable(problem) + "\n" + std::string(texts::kKeepSecretInFileQuestion);
}

}  // namespace vusk::wording
