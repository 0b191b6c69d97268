#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "mail/imap/mailbox_watch.h"
#include "settings/settings.h"
#include "tracking/delivery_tracker.h"
#include "workflow/submission.h"

namespace vusk::workflow {

// What the watch of one sent submission needs to know of it.
struct TrackedSubmission {
  std::string messageId;
  // The ticked vendors that take the kind by mail, with the mailbox each
  // was sent to, in the order of the recipient list.
  std::vector<tracking::DeliveryTracker::Recipient> recipients;
  // Answers come to the account: no reply address was given, or the
  // account's own.
  bool answersComeHere = true;
  // Just before the mail was begun: what arrived earlier is not about it.
  std::chrono::system_clock::time_point sendStarted{};
};

TrackedSubmission trackedSubmissionOf(const Submission& submission, const WorkflowSettings& settings,
                                      const mail::SmtpOutcome& sent,
                                      std::chrono::system_clock::time_point sendStarted);

// The account's mailbox, with the account's own name and password.
mail::imap::ImapSettings imapSettingsOf(const settings::Settings& settings);

// A tracker for the submission, every verdict waiting.
tracking::DeliveryTracker trackerFor(const TrackedSubmission& submission);

}  // namespace vusk::workflow
