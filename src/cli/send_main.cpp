// vusk-send: submits one file from the command line, with the same checks
// and the same send as the window's Send.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <filesystem>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "archive/archive_check.h"
#include "cli/console.h"
#include "cli/exit_status.h"
#include "cli/program_version.h"
#include "cli/send_options.h"
#include "cli/setup_command.h"
#include "cli/vendor_listing.h"
#include "defaults.h"
#include "cli/verdict_output.h"
#include "credentials/command_secret_source.h"
#include "credentials/keyring_secret_source.h"
#include "credentials/oauth_authorization.h"
#include "mail/reason_texts.h"
#include "mail/smtp/secret_text.h"
#include "mail/smtp/smtp_connection.h"
#include "platform/checked_file.h"
#include "platform/native_path.h"
#include "platform/program_directory.h"
#include "settings/settings.h"
#include "text/text_codec.h"
#include "tracking/delivery_watch.h"
#include "wording/describe.h"
#include "workflow/delivery_tracking.h"
#include "workflow/file_check.h"
#include "workflow/file_packing.h"
#include "workflow/startup.h"
#include "workflow/submission.h"
#include "workflow/workflow_texts.h"

namespace {

using namespace vusk;

std::string utf8Of(std::string_view gb18030) { return text::fromGb18030(gb18030); }

// A UTF-8 text from outside (an argument, a file name, a settings error
// that names the file) as the terminal is shown it: controls written out.
std::string shown(std::string_view utf8) { return utf8Of(wording::visibleText(text::toGb18030(utf8))); }

// Progress on one line of the terminal, redrawn as bytes go out.
void showProgress(std::uint64_t written, std::uint64_t total) {
  const workflow::SendProgress progress{written, total};
  std::fprintf(stderr, "\r%s %3d%%  %.1f / %.1f MB", utf8Of(wording::describe(workflow::Status::sending)).c_str(),
               progress.percent(), static_cast<double>(written) / 1e6, static_cast<double>(total) / 1e6);
  // All of it has gone out: what is left is the server's check of it.
  if (written == total && total != 0) std::fputs("\nwaiting for the server's answer...\n", stderr);
  std::fflush(stderr);
}

// A message as the window's box words it; a failed send's, with its
// reason, on standard error.
// `out` is standard output, or standard error when standard output holds
// the JSON document alone.
void printMessage(const workflow::Message& message, std::ostream& out) {
  const bool result = message.kind == workflow::Message::Kind::sendResult;
  const bool failure = result && !message.send.succeeded();
  (failure ? std::cerr : out) << utf8Of(wording::describe(message)) << "\n";
  if (!result || failure) return;
  // What proves and traces the submission: the mail's own identifier and
  // the server's answer, which usually names its queue entry.
  const mail::SmtpOutcome& sent = message.send.transport;
  out << "Message-ID: <" << sent.messageId << ">\n"
      << "Server: " << utf8Of(wording::visibleText(sent.text)) << "\n";
}

// After a send: the account's mailbox watched for the vendors' verdicts,
// each printed as it comes; returns how the watch ended.
mail::imap::WatchOutcome trackDeliveries(tracking::DeliveryTracker& tracker, const settings::Settings& settings,
                                         std::chrono::system_clock::time_point since, std::chrono::seconds duration,
                                         std::ostream& out) {
  const int minutes = static_cast<int>((duration.count() + 59) / 60);
  std::cerr << "Watching " << settings.imapHost << " for the vendors' verdicts, for at most " << duration.count()
            << " s...\n";
  mail::imap::MailboxWatch watch(mail::makeSocketConnector(), workflow::imapSettingsOf(settings));
  const auto outcome = tracking::watchDeliveries(
      watch, tracker, since, std::chrono::steady_clock::now() + duration,
      [&](std::size_t, const tracking::VendorVerdict& verdict) {
        out << cli::verdictLine(verdict, minutes) << std::endl;
      });
  if (outcome.kind != mail::imap::WatchOutcome::Kind::ended)
    std::cerr << "vusk-send: " << utf8Of(wording::describe(outcome)) << "\n";
  return outcome;
}

// --store-password: the account's secret, typed or piped in, put in the
// system's keyring where a log-in without password in the settings finds
// it. Says what it did; never the secret.
int storePassword(const settings::Settings& settings) {
  const credentials::KeyringEntry entry = credentials::keyringEntryOf(settings);
  const std::string account = shown(entry.account) + " at " + shown(entry.server);
  std::optional<std::string> secret = cli::readSecretLine("Password for " + account + ": ");
  if (!secret || secret->empty()) {
    if (secret) mail::wipe(*secret);
    std::cerr << "vusk-send: --store-password: no password given; nothing stored\n";
    return cli::kBadInput;
  }
  // No password holds one, and the log-in could not send it whole.
  const bool control = std::any_of(secret->begin(), secret->end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
  if (control) {
    mail::wipe(*secret);
    std::cerr << "vusk-send: --store-password: the password holds a control character; nothing stored\n";
    return cli::kBadInput;
  }
  const credentials::KeyringOutcome stored = credentials::storeSecret(entry, *secret);
  mail::wipe(*secret);
  if (stored.kind != credentials::KeyringOutcome::Kind::done) {
    std::cerr << "vusk-send: --store-password: "
              << utf8Of(wording::describe(credentials::secretFaultOf(stored))) << "\n";
    return cli::kFailed;
  }
  std::cout << "Stored the password for " << account << " in the system's keyring.\n";
  // The settings' own secret wins over the keyring's: the user should know
  // that this one goes unused while it is there.
  if (settings.oauth.provider != settings::OAuthProvider::none)
    std::cout << "Note: the settings file gives oauth_provider: the log-in uses the provider's access token, "
                 "not this password.\n";
  else if (!settings.password.empty() || !settings.passwordCommand.empty())
    std::cout << "Note: the settings file gives " << (settings.password.empty() ? "password_command" : "password")
              << ", which the log-in uses instead; remove it to log in with the keyring's.\n";
  return cli::kSent;
}

// --authorize: the device authorization flow on the terminal. The address
// and the code go to standard output at once (the user may be on another
// device); the refresh token goes to the keyring alone, never shown.
int authorize(const settings::Settings& settings) {
  if (settings.oauth.provider == settings::OAuthProvider::none) {
    std::cerr << "vusk-send: --authorize: the settings give no oauth_provider (microsoft, google or custom) and "
                 "oauth_client_id\n";
    return cli::kBadInput;
  }
  namespace reasons = mail::reasons;
  credentials::OAuthAuthorization authorization(settings);
  const std::atomic<bool> stop{false};  // the terminal's Ctrl+C ends the program
  auto started = authorization.start(&stop);
  if (const auto* fault = std::get_if<mail::SecretFault>(&started)) {
    std::cerr << "vusk-send: --authorize: " << utf8Of(std::string(reasons::kAuthorizeFailed) + wording::describe(*fault))
              << "\n";
    return cli::kFailed;
  }
  const auto& code = std::get<oauth::DeviceCode>(started);
  std::cout << utf8Of(reasons::kAuthorizeOpenPage) << "\n"
            << "  " << utf8Of(reasons::kAuthorizePage) << shown(code.verificationUri) << "\n"
            << "  " << utf8Of(reasons::kAuthorizeCode) << shown(code.userCode) << "\n";
  if (!code.verificationUriComplete.empty())
    std::cout << "  " << utf8Of(reasons::kAuthorizePageWithCode) << shown(code.verificationUriComplete) << "\n";
  std::cout << utf8Of(reasons::kAuthorizeWaiting) << std::endl;
  if (const auto fault = authorization.finish(code, &stop)) {
    std::cerr << "vusk-send: --authorize: " << utf8Of(std::string(reasons::kAuthorizeFailed) + wording::describe(*fault))
              << "\n";
    return cli::kFailed;
  }
  const credentials::KeyringEntry& entry = authorization.keyringEntry();
  std::cout << utf8Of(reasons::kAuthorizeStored) << " (" << shown(entry.account) << ", " << shown(entry.server)
            << ")\n";
  return cli::kSent;
}

}  // namespace

int main(int argc, char** argv) {
  cli::prepareConsole();
  const std::vector<std::string> arguments = cli::programArguments(argc, argv);
  std::string error;
  const auto options = cli::parseSendOptions(arguments, error);
  if (!options) {
    std::cerr << "vusk-send: " << shown(error) << "\nTry 'vusk-send --help'.\n";
    return cli::kBadInput;
  }
  if (options->help) {
    std::cout << cli::sendUsage();
    return cli::kSent;
  }
  if (options->version) {
    std::cout << "vusk-send " << cli::kProgramVersion << "\n";
    return cli::kSent;
  }

  // The set-up makes the settings file, or replaces its account.
  if (options->setup) return cli::runSetup(*options);

  const auto settingsFile = settings::findSettingsFile(options->configFile, platform::programDirectory());
  if (options->listVendors && !settingsFile) {
    // The directory alone: nothing of a settings file needs to exist.
    std::cout << cli::vendorListing(vendors::VendorMailboxes());
    return cli::kSent;
  }
  if (!settingsFile) {
    std::cerr << "vusk-send: no settings file: give --config FILE, or put vusk.conf beside the program or at "
              << cli::userSettingsPlace() << "\n";
    return cli::kBadInput;
  }
  const auto settings = settings::loadSettingsFile(*settingsFile, error);
  if (!settings) {
    std::cerr << "vusk-send: " << shown(error) << "\n";
    return cli::kBadInput;
  }
  if (options->storePassword) return storePassword(*settings);
  if (options->authorize) return authorize(*settings);
  const workflow::WorkflowSettings workflowSettings = workflow::WorkflowSettings::of(*settings);
  const vendors::VendorMailboxes& mailboxes = workflowSettings.mailboxes;
  if (options->listVendors) {
    std::cout << cli::vendorListing(mailboxes);
    return cli::kSent;
  }

  workflow::Submission submission;
  submission.kind = options->falsePositive ? workflow::Submission::Kind::falsePositive
                                           : workflow::Submission::Kind::sample;
  if (options->allVendors) {
    // Every vendor that takes the kind by mail; the user learns where the
    // others take it.
    submission.vendorRows = cli::rowsTakingMail(submission.kind, mailboxes);
    std::vector<int> everyRow;
    for (const auto& vendor : vendors::vendorDirectory()) everyRow.push_back(vendor.row);
    if (const auto others = cli::notByMailLines(everyRow, submission.kind, mailboxes); !others.empty())
      std::cout << "Not sent to these vendors, which take " << cli::kindWords(submission.kind)
                << " by no mail:\n" << others;
  } else {
    submission.vendorRows = options->vendorRows;
    // A vendor named on purpose must not be dropped from the mail unseen.
    if (const auto refused = cli::notByMailLines(submission.vendorRows, submission.kind, mailboxes);
        !refused.empty()) {
      std::cerr << "vusk-send: --vendors:\n" << refused;
      return cli::kBadInput;
    }
  }
  submission.replyAddress = text::toGb18030(options->replyTo);
  submission.message = text::toGb18030(options->message);
  submission.filePath = platform::utf8Of(std::filesystem::absolute(platform::pathFromUtf8(options->file)));

  // The file is checked before the log-in, as Browse checks it before Send.
  if (const auto problem = workflow::fileSizeProblem(workflow::fileSizeOf(submission.filePath))) {
    std::cerr << "vusk-send: " << shown(options->file) << ": " << utf8Of(wording::describe(*problem)) << "\n";
    return cli::kBadInput;
  }
  // A file the program may not read is a file problem too, found before the
  // server is troubled; the send reads it again, checked, after the log-in.
  if (platform::findReadProblem(platform::pathFromUtf8(submission.filePath))) {
    const workflow::SendOutcome unreadable{workflow::SendOutcome::Kind::fileUnreadable};
    std::cerr << "vusk-send: " << shown(options->file) << ": " << utf8Of(wording::describeReason(unreadable))
              << "\n";
    return cli::exitStatusOf({workflow::Message::Kind::sendResult, unreadable});
  }
  // What the file is by its content, as Browse looks: one that is not an
  // archive the password opens goes only as the user said.
  const archive::ArchiveFinding finding = archive::checkArchive(submission.filePath, workflow::texts::kArchivePassword);
  if (workflow::asksBeforeTaking(finding)) {
    if (!options->pack && !options->asIs) {
      std::cerr << "vusk-send: " << shown(options->file) << ": " << utf8Of(wording::describe(finding))
                << "\nGive --pack to send it packed into a ZIP encrypted with the password "
                << workflow::texts::kArchivePassword << ", or --as-is to send it as it is.\n";
      return cli::kBadInput;
    }
    if (options->pack) {
      submission.form = workflow::FileForm::packed;
      const auto bytes = static_cast<std::uint64_t>(workflow::fileSizeOf(submission.filePath));
      if (const auto problem = workflow::packedSizeOf(submission.filePath, bytes).problem) {
        std::cerr << "vusk-send: " << shown(options->file) << ": " << utf8Of(wording::describe(*problem)) << "\n";
        return *problem == workflow::Status::packFailed ? cli::kFailed : cli::kBadInput;
      }
    }
  } else if (finding.kind == archive::ArchiveFinding::Kind::passwordUnchecked) {
    std::cerr << "vusk-send: " << shown(options->file) << ": " << utf8Of(wording::describe(finding)) << "\n";
  }
  // The send checks the reply address again; here it is refused before the
  // server is troubled, as the file is.
  if (const auto problem = workflow::replyAddressProblem(submission.replyAddress)) {
    std::cerr << "vusk-send: --reply-to: " << utf8Of(wording::describe(*problem)) << "\n";
    return cli::exitStatusOf(*problem);
  }

  mail::SmtpConnection connection;
  if (const auto login = workflow::logIn(connection, *settings); !login) {
    std::cerr << "vusk-send: " << utf8Of(wording::describe(workflow::Message{workflow::Message::Kind::connectFailed}))
              << " " << utf8Of(wording::describe(login));
    // The detail may quote the server: nothing in it may act on the terminal.
    if (const auto detail = connection.lastDetail(); !detail.empty())
      std::cerr << " (" << utf8Of(wording::visibleText(detail)) << ")";
    std::cerr << "\n";
    return cli::kFailed;
  }
  if (cli::standardErrorIsTerminal()) connection.setProgressCallback(showProgress);
  std::ostream& out = options->json ? std::cerr : std::cout;

  // The window's Send checks, with nobody to ask about an empty reply
  // address: asking for none on the command line is the answer.
  workflow::Message ending{workflow::Message::Kind::sendResult};
  const auto sendStarted = std::chrono::system_clock::now();
  if (const auto problem = workflow::submissionProblem(submission, mailboxes)) {
    ending = *problem;
  } else {
    ending.send = workflow::submit(connection, workflowSettings, submission);
  }
  printMessage(ending, out);
  connection.disconnectSmtpServer();

  // Send stopped before it began: no vendor, or the file went away.
  if (ending.kind != workflow::Message::Kind::sendResult)
    std::cerr << "vusk-send: " << utf8Of(wording::describe(ending)) << "\n";
  const bool sent = ending.kind == workflow::Message::Kind::sendResult && ending.send.succeeded();
  const auto tracked = workflow::trackedSubmissionOf(submission, workflowSettings, ending.send.transport, sendStarted);
  auto tracker = workflow::trackerFor(tracked);
  std::optional<mail::imap::WatchOutcome> watch;
  if (sent && options->track) {
    const std::chrono::seconds duration =
        options->trackFor ? *options->trackFor
                          : std::chrono::minutes(settings->trackMinutes > 0 ? settings->trackMinutes
                                                                             : defaults::kTrackMinutes);
    watch = trackDeliveries(tracker, *settings, sendStarted, duration, out);
  }
  if (options->json) {
    const std::vector<tracking::VendorVerdict> none;
    std::cout << cli::jsonDocument(ending, sent ? tracker.verdicts() : none, watch);
  }
  const auto status = cli::exitStatusOf(ending);
  // A verdict never makes a sent submission a failed one: a bounce has a
  // status of its own.
  const bool bounced = std::any_of(tracker.verdicts().begin(), tracker.verdicts().end(),
                                   [](const auto& verdict) { return verdict.verdict == tracking::Verdict::bounced; });
  return status == cli::kSent && bounced ? cli::kSentButBounced : status;
}
