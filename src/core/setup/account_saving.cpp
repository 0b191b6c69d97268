#include "setup/account_saving.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "credentials/command_secret_source.h"
#include "mail/smtp/smtp_connection.h"
#include "settings/settings.h"

namespace vusk::setup {
namespace {

// A value the settings file cannot keep as it is: the parser trims blanks
// at either end, and no line may hold a control character.
bool fitsSettingsLine(const std::string& value) {
  if (value.empty() || value.front() == ' ' || value.front() == '\t' || value.back() == ' ' || value.back() == '\t')
    return false;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return false;
  }
  return true;
}

}  // namespace

mail::SmtpOutcome tryLogIn(const std::string& mailbox, const AccountServers& servers, const std::string& secret,
                           const std::string& caFile, std::unique_ptr<mail::Connector> connector,
                           const std::atomic<bool>* stop, std::shared_ptr<mail::SecretSource> source) {
  mail::SmtpConnection connection(connector ? std::move(connector) : mail::makeSocketConnector());
  // The dialog may be closed while the server takes its time: the stop
  // flag aborts the connection, which ends every wait at once.
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::jthread watcher;
  if (stop) {
    watcher = std::jthread([&] {
      std::unique_lock lock(mutex);
      while (!done) {
        if (stop->load()) {
          connection.abort();
          return;
        }
        ended.wait_for(lock, std::chrono::milliseconds(50));
      }
    });
  }
  const mail::LogInMethod method{servers.auth, std::move(source)};
  const mail::SmtpOutcome outcome = connection.connectSmtpServer({servers.smtpTls, caFile}, servers.smtpHost,
                                                                 servers.smtpPort, mailbox, secret, {}, method);
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  ended.notify_all();
  if (watcher.joinable()) watcher.join();
  if (outcome.succeeded()) connection.disconnectSmtpServer();
  return outcome;
}

SaveOutcome saveAccount(const std::filesystem::path& file, const std::string& mailbox, const AccountServers& servers,
                        const std::string& secret, SecretPlace place) {
  AccountSettings account{mailbox, servers, std::nullopt};
  if (place == SecretPlace::keyring) {
    // The entry the log-in will read: the one keyringEntryOf names for the
    // settings being written.
    settings::Settings written;
    written.mailbox = mailbox;
    written.host = servers.smtpHost;
    const credentials::KeyringOutcome stored = credentials::storeSecret(credentials::keyringEntryOf(written), secret);
    switch (stored.kind) {
      case credentials::KeyringOutcome::Kind::done:
        break;
      case credentials::KeyringOutcome::Kind::unavailable:
        return {SaveOutcome::Kind::keyringUnavailable, stored.problem};
      case credentials::KeyringOutcome::Kind::notFound:
      case credentials::KeyringOutcome::Kind::failed:
        return {SaveOutcome::Kind::keyringFailed, stored.problem};
    }
  } else {
    if (!fitsSettingsLine(secret))
      return {SaveOutcome::Kind::fileNotWritten, mail::KeyringProblem::failed,
              {WriteOutcome::Kind::notWritten, "the password begins or ends with a blank, which a settings line cannot keep"}};
    account.password = secret;
  }
  SaveOutcome outcome;
  outcome.write = writeSettingsFile(file, account);
  if (account.password) std::fill(account.password->begin(), account.password->end(), '\0');
  if (!outcome.write.succeeded()) outcome.kind = SaveOutcome::Kind::fileNotWritten;
  return outcome;
}

WriteOutcome saveAuthorizedAccount(const std::filesystem::path& file, const std::string& mailbox,
                                   const AccountServers& servers) {
  AccountSettings account{mailbox, servers, std::nullopt};
  account.keepOAuthKeys = true;
  return writeSettingsFile(file, account);
}

}  // namespace vusk::setup
