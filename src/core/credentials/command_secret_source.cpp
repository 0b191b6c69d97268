#include "credentials/command_secret_source.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "credentials/keyring_secret_source.h"
#include "credentials/oauth_secret_source.h"
#include "credentials/password_command.h"

namespace vusk::credentials {

CommandSecretSource::CommandSecretSource(std::string command, std::chrono::milliseconds limit)
    : command_(std::move(command)), limit_(limit) {}

std::variant<std::string, mail::SecretFault> CommandSecretSource::fetch(const std::atomic<bool>& stop) {
  CommandSecret ran = runPasswordCommand(command_, limit_, &stop);
  using Fault = mail::SecretFault::Kind;
  switch (ran.kind) {
    case CommandSecret::Kind::done: {
      const bool control = std::any_of(ran.secret.begin(), ran.secret.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
      });
      if (control) return mail::SecretFault{.kind = Fault::unusable};
      return std::move(ran.secret);
    }
    case CommandSecret::Kind::notStarted:
      return mail::SecretFault{.kind = Fault::notStarted};
    case CommandSecret::Kind::failed:
      return mail::SecretFault{.kind = Fault::failed, .exitStatus = ran.exitStatus};
    case CommandSecret::Kind::noOutput:
      return mail::SecretFault{.kind = Fault::noOutput};
    case CommandSecret::Kind::timedOut:
      return mail::SecretFault{.kind = Fault::timedOut};
    case CommandSecret::Kind::stopped:
      return mail::SecretFault{.kind = Fault::stopped};
  }
  return mail::SecretFault{.kind = Fault::failed, .exitStatus = ran.exitStatus};
}

mail::LogInMethod logInMethodOf(const settings::Settings& settings) {
  mail::LogInMethod method{.mechanism = settings.auth, .secretSource = nullptr};
  if (settings.oauth.provider != settings::OAuthProvider::none)
    method.secretSource = std::make_shared<OAuthSecretSource>(settings);
  else if (!settings.passwordCommand.empty())
    method.secretSource = std::make_shared<CommandSecretSource>(settings.passwordCommand);
  else if (settings.password.empty())
    method.secretSource = std::make_shared<KeyringSecretSource>(keyringEntryOf(settings));
  return method;
}

KeyringEntry keyringEntryOf(const settings::Settings& settings) {
  return KeyringEntry{.account = settings.mailbox, .server = settings.host};
}

}  // namespace vusk::credentials
