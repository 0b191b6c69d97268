// vusk-send: submits one file from the command line, through the same
// workflow as the window's Send.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "mail/smtp_connection.h"
#include "cli/console_port.h"
#include "cli/send_options.h"
#include "settings/settings.h"
#include "workflow/workflow_texts.h"
#include "platform/program_directory.h"
#include "text/text_codec.h"
#include "workflow/workflow.h"
#include "workflow/workflow_texts.h"

namespace {

constexpr int kSent = 0;
constexpr int kSendFailed = 1;
constexpr int kBadInput = 2;

std::string utf8Of(std::string_view gb18030) { return vusk::text::fromGb18030(gb18030); }

// Progress on one line of the terminal, redrawn as bytes go out.
void showProgress(std::uint64_t written, std::uint64_t total) {
  const double share = total == 0 ? 1.0 : static_cast<double>(written) / static_cast<double>(total);
  std::fprintf(stderr, "\r%s %3d%%  %.1f / %.1f MB", utf8Of(vusk::workflow::texts::kSending).c_str(),
               static_cast<int>(share * 100), static_cast<double>(written) / 1e6, static_cast<double>(total) / 1e6);
  if (written == total && total != 0) std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  namespace texts = vusk::workflow::texts;

  const std::vector<std::string> arguments(argv + 1, argv + argc);
  std::string error;
  const auto options = vusk::cli::parseSendOptions(arguments, error);
  if (!options) {
    std::cerr << "vusk-send: " << error << "\nTry 'vusk-send --help'.\n";
    return kBadInput;
  }
  if (options->help) {
    std::cout << vusk::cli::sendUsage();
    return kSent;
  }

  const std::filesystem::path programDir = vusk::platform::programDirectory();
  const auto settingsFile = vusk::settings::findSettingsFile(options->configFile, programDir);
  if (!settingsFile) {
    std::cerr << "vusk-send: no settings file: give --config FILE, or put vusk.conf beside the program or in "
                 "$XDG_CONFIG_HOME/vusk/\n";
    return kBadInput;
  }
  const auto settings = vusk::settings::loadSettingsFile(*settingsFile, error);
  if (!settings) {
    std::cerr << "vusk-send: " << error << "\n";
    return kBadInput;
  }

  vusk::cli::ConsolePort::Answers answers;
  answers.falsePositive = options->falsePositive;
  answers.filePath = std::filesystem::absolute(options->file).string();
  answers.replyAddress = vusk::text::toGb18030(options->replyTo);
  answers.message = vusk::text::toGb18030(options->message);
  // The outcome as the window's box words it; a failure with its reason
  // goes to standard error.
  vusk::cli::ConsolePort port(answers, [](const std::string& text) {
    const bool failure = text.rfind(texts::kSendFailedReason, 0) == 0;
    (failure ? std::cerr : std::cout) << utf8Of(text) << "\n";
  });

  vusk::mail::SmtpConnection connection;
  vusk::workflow::WorkflowSettings workflowSettings{settings->mailbox, settings->vendorMailboxes};
  // Nothing to keep alive here: the send runs on this thread.
  vusk::workflow::Workflow workflow(port, connection, workflowSettings, vusk::workflow::Workflow::SendThread::caller);

  // The file is checked before the log-in, as Browse checks it before Send.
  workflow.browseForFile();
  if (port.statusText() != texts::kFileAccepted) {
    std::cerr << "vusk-send: " << options->file << ": " << utf8Of(port.statusText()) << "\n";
    return kBadInput;
  }
  for (const int row : options->vendorRows) workflow.toggleVendor(row);

  if (!connection.connectSmtpServer(settings->tls, settings->host, settings->port, settings->mailbox,
                                    settings->password, settings->replyTimeoutMs)) {
    std::cerr << "vusk-send: " << utf8Of(vusk::workflow::texts::kConnectFailedMessage) << " "
              << utf8Of(connection.lastReason());
    if (const auto detail = connection.lastDetail(); !detail.empty()) std::cerr << " (" << detail << ")";
    std::cerr << "\n";
    return kSendFailed;
  }
  if (::isatty(STDERR_FILENO)) connection.setProgressCallback(showProgress);

  workflow.sendSubmission();
  connection.disconnectSmtpServer();

  const std::string status = port.statusText();
  if (status == texts::kSendSucceeded) return kSent;
  if (status == texts::kSendFailed) return kSendFailed;
  // Send stopped before it began: no vendor, or the file went away.
  for (const auto& message : port.messages()) std::cerr << "vusk-send: " << utf8Of(message) << "\n";
  return kBadInput;
}
