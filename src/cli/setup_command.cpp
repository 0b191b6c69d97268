#include "cli/setup_command.h"

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include "cli/console.h"
#include "cli/exit_status.h"
#include "mail/smtp/secret_text.h"
#include "platform/native_path.h"
#include "platform/program_directory.h"
#include "settings/settings.h"
#include "setup/provider_table.h"
#include "setup/settings_writer.h"
#include "text/text_codec.h"
#include "wording/describe.h"
#include "workflow/account_setup.h"

namespace vusk::cli {
namespace {

std::string utf8Of(std::string_view gb18030) { return text::fromGb18030(gb18030); }

std::string trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return std::string(text);
}

// The set-up's dialog on the terminal: the answers are the fields, the
// states and notes are printed, the question is asked on the terminal. The
// set-up's worker calls in while the main thread waits for it.
class ConsoleSetupPort : public workflow::SetupPort {
 public:
  workflow::SetupFields fields;  // the main thread's, filled between the set-up's steps

  workflow::SetupFields readFields() override { return fields; }

  void showServers(const setup::AccountServers& servers) override {
    std::lock_guard lock(mutex_);
    proposed_ = servers;
  }

  void showNote(setup::ProviderNote note) override {
    // The dialog's words point at its button; here the page and the code follow.
    if (note == setup::ProviderNote::browserAuthorization) {
      std::cerr << "Note: the provider takes OAuth 2.0 alone: no password is asked for, you authorize the program "
                   "at the provider's page instead.\n";
      return;
    }
    if (const std::string words = wording::describe(note); !words.empty())
      std::cerr << "Note: " << utf8Of(words) << "\n";
  }

  void showState(const workflow::SetupState& state) override {
    {
      std::lock_guard lock(mutex_);
      last_ = state;
    }
    using Kind = workflow::SetupState::Kind;
    // The question's own words say why; the start asks by its prompts.
    if (state.kind == Kind::askingKeepInFile || state.kind == Kind::enterAccount) return;
    // The dialog's words point at its button; here the prompts follow.
    if (state.kind == Kind::proposedFromTable || state.kind == Kind::proposedFromSrv) {
      std::cerr << "Servers proposed from " << (state.kind == Kind::proposedFromSrv ? "the domain's DNS SRV records" : "the provider table")
                << "; Enter keeps each value.\n";
      return;
    }
    // The page and the code go to standard output at once, as --authorize
    // prints them: the user may open the page on another device.
    const bool result = state.kind == Kind::saved || state.kind == Kind::savedWithSecretInFile ||
                        state.kind == Kind::savedWithAuthorization || state.kind == Kind::authorizeInBrowser;
    (result ? std::cout : std::cerr) << utf8Of(wording::describe(state)) << std::endl;
  }

  // The terminal may be a remote one: the page is shown, not opened.
  void openWebPage(const std::string&) override {}

  void setBusy(bool) override { changed_.notify_all(); }

  bool askKeepSecretInFile(mail::KeyringProblem problem) override {
    std::cerr << utf8Of(wording::describeKeepSecretInFile(problem)) << "\n";
    const auto answer = readAnswerLine("[y/N] ");
    const std::string word = answer ? trimmed(*answer) : std::string();
    return word == "y" || word == "Y" || word == "yes" || word == "YES" || word == "Yes";
  }

  void finish(bool saved) override {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
      saved_ = saved;
    }
    changed_.notify_all();
  }

  // Until the set-up's worker has done its step. The worker marks itself
  // idle only after its last call on the dialog, so the flag is looked at
  // again now and then rather than only when told.
  void waitWhileBusy(const workflow::AccountSetup& setup) {
    std::unique_lock lock(mutex_);
    while (!finished_ && setup.busy()) changed_.wait_for(lock, std::chrono::milliseconds(20));
  }

  setup::AccountServers proposed() {
    std::lock_guard lock(mutex_);
    return proposed_;
  }
  workflow::SetupState lastState() {
    std::lock_guard lock(mutex_);
    return last_;
  }
  bool saved() {
    std::lock_guard lock(mutex_);
    return finished_ && saved_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  setup::AccountServers proposed_;
  workflow::SetupState last_;
  bool finished_ = false;
  bool saved_ = false;
};

// A value with the proposal as its default: Enter (or the end of the
// input) keeps it.
std::string askValue(std::string_view what, const std::string& proposed) {
  const auto answer = readAnswerLine(std::string(what) + " [" + proposed + "]: ");
  const std::string value = answer ? trimmed(*answer) : std::string();
  return value.empty() ? proposed : value;
}

}  // namespace

int runSetup(const SendOptions& options) {
  std::optional<setup::ProviderTable> deployerTable;
  if (options.providersFile) {
    std::string error;
    deployerTable = setup::ProviderTable::load(*options.providersFile, error);
    if (!deployerTable) {
      std::cerr << "vusk-send: --providers: " << utf8Of(wording::visibleText(text::toGb18030(error))) << "\n";
      return kBadInput;
    }
  }
  const auto setupOptions = workflow::accountSetupOptionsFor(options.configFile, platform::programDirectory(),
                                                             deployerTable ? &*deployerTable : nullptr);
  if (!setupOptions) {
    std::cerr << "vusk-send: --setup: no place for the settings file: give --config FILE\n";
    return kBadInput;
  }
  const std::filesystem::path& target = setupOptions->settingsFile;

  ConsoleSetupPort port;
  workflow::AccountSetup accountSetup(port, *setupOptions);
  accountSetup.start();
  std::cout << "Setting up the mail account in " << platform::utf8Of(target) << "\n";
  const auto address = readAnswerLine("E-mail address: ");
  port.fields.address = address ? trimmed(*address) : std::string();
  if (!settings::isSettingsAddress(port.fields.address) || port.fields.address.starts_with('@')) {
    workflow::SetupState fault{workflow::SetupState::Kind::fieldInvalid};
    fault.field = workflow::SetupField::address;
    std::cerr << "vusk-send: --setup: " << utf8Of(wording::describe(fault)) << "\n";
    return kBadInput;
  }
  accountSetup.addressEntered();
  port.waitWhileBusy(accountSetup);

  const setup::AccountServers proposed = port.proposed();
  const auto portText = [](int port) { return port > 0 ? std::to_string(port) : std::string(); };
  port.fields.smtpHost = askValue("SMTP server", proposed.smtpHost);
  port.fields.smtpPort = askValue("SMTP port", portText(proposed.smtpPort));
  const std::string smtpTls = askValue("SMTP TLS (none, starttls, implicit)", std::string(setup::tlsWord(proposed.smtpTls)));
  port.fields.imapHost = askValue("IMAP server", proposed.imapHost);
  port.fields.imapPort = askValue("IMAP port", portText(proposed.imapPort));
  const std::string imapTls = askValue("IMAP TLS (implicit, starttls)", std::string(setup::tlsWord(proposed.imapTls)));
  const auto smtpMode = setup::tlsModeOf(smtpTls);
  const auto imapMode = setup::tlsModeOf(imapTls);
  if (!smtpMode || !imapMode) {
    std::cerr << "vusk-send: --setup: " << (smtpMode ? "IMAP" : "SMTP")
              << " TLS: \"" << utf8Of(wording::visibleText(text::toGb18030(smtpMode ? imapTls : smtpTls)))
              << "\" is none of the modes offered\n";
    return kBadInput;
  }
  port.fields.smtpTls = *smtpMode;
  port.fields.imapTls = *imapMode;

  // The provider takes OAuth 2.0 alone, and the program authorizes itself
  // there: no secret to ask for, the page and the code follow.
  if (!accountSetup.authorizesInBrowser(port.fields.address)) {
    std::optional<std::string> secret =
        readSecretLine("Password or authorisation code for " + port.fields.address + ": ");
    if (!secret || secret->empty()) {
      if (secret) mail::wipe(*secret);
      std::cerr << "vusk-send: --setup: no password given; nothing written\n";
      return kBadInput;
    }
    port.fields.secret = std::move(*secret);
  }
  accountSetup.trySave();
  mail::wipe(port.fields.secret);
  port.waitWhileBusy(accountSetup);
  accountSetup.shutDown();

  if (port.saved()) {
    std::cout << "Settings written to " << platform::utf8Of(target) << "\n";
    return kSent;
  }
  return port.lastState().kind == workflow::SetupState::Kind::fieldInvalid ? kBadInput : kFailed;
}

}  // namespace vusk::cli
