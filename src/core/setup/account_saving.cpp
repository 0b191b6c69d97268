#include "setup/account_saving.h"

namespace vusk::setup {

mail::SmtpOutcome tryLogIn(const std::string&, const AccountServers&, const std::string&, const std::string&,
                           std::unique_ptr<mail::Connector>, const std::atomic<bool>*) {
  return mail::SmtpOutcome::of(mail::SmtpOutcome::Kind::notConnected);
}

SaveOutcome saveAccount(const std::filesystem::path&, const std::string&, const AccountServers&, const std::string&,
                        SecretPlace) {
  return {SaveOutcome::Kind::fileNotWritten};
}

}  // namespace vusk::setup
