// A sent submission as its watch sees it.
#include "workflow/delivery_tracking.h"

#include <algorithm>

#include "credentials/command_secret_source.h"
#include "text/ascii.h"

namespace vusk::workflow {

TrackedSubmission trackedSubmissionOf(const Submission& submission, const WorkflowSettings& settings,
                                      const mail::SmtpOutcome& sent,
                                      std::chrono::system_clock::time_point sendStarted) {
  TrackedSubmission tracked;
  tracked.messageId = sent.messageId;
  tracked.sendStarted = sendStarted;
  for (const int row : submission.vendorRows) {
    const std::string_view address = settings.mailboxes.mailboxOf(row, submission.kind);
    if (address.empty()) continue;
    // A row named twice was mailed twice, but has one verdict.
    const bool listed = std::any_of(tracked.recipients.begin(), tracked.recipients.end(),
                                    [&](const auto& recipient) { return recipient.row == row; });
    if (!listed) tracked.recipients.push_back({row, std::string(address)});
  }
  tracked.answersComeHere = submission.replyAddress.empty() ||
                            text::lowerAscii(submission.replyAddress) ==
                                text::lowerAscii(settings.submissionMailbox);
  return tracked;
}

mail::imap::ImapSettings imapSettingsOf(const settings::Settings& settings) {
  // Settings made in code rather than read from a file may name no
  // mailbox host: the account's mailbox is then on its SMTP host, as a
  // file without imap_host says.
  return {.host = settings.imapHost.empty() ? settings.host : settings.imapHost,
          .port = settings.imapPort,
          .tls = {.mode = settings.imapTls, .caFile = settings.tls.caFile},
          .loginName = settings.mailbox,
          .password = settings.password,
          .method = credentials::logInMethodOf(settings)};
}

tracking::DeliveryTracker trackerFor(const TrackedSubmission& submission) {
  return tracking::DeliveryTracker(submission.messageId, submission.recipients, submission.answersComeHere);
}

}  // namespace vusk::workflow
