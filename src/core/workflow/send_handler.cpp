// Send: composing the mail, the checks before it, and the send worker,
// which hands the submission to the same call as every other caller.
#include "workflow/workflow.h"

namespace vusk::workflow {

void Workflow::sendSubmission() {
  // Composed first, so the texts are new even when a check below stops.
  const bool sample = window_.isSampleSelected();
  if (sample || window_.isFalsePositiveSelected()) {
    std::string message = window_.extraMessageText();
    std::lock_guard lock(choicesMutex_);
    composedKind_ = sample ? Submission::Kind::sample : Submission::Kind::falsePositive;
    composedMessage_ = std::move(message);
  }

  const Submission submission = submissionFromControls();
  if (const auto problem = submissionProblem(submission, settings_.mailboxes)) {
    window_.showMessage(*problem);
    return;
  }
  if (submission.replyAddress.empty() && !window_.showMessage({Message::Kind::confirmNoReplyAddress})) return;
  startSendWorker();
}

Submission Workflow::submissionFromControls() {
  Submission submission;
  submission.filePath = window_.pathText();
  submission.replyAddress = window_.replyAddressText();
  std::lock_guard lock(choicesMutex_);
  // Before any composition (no kind was ever selected) the mail is the
  // sample kind's with no words of the user's.
  submission.kind = composedKind_.value_or(Submission::Kind::sample);
  submission.message = composedMessage_;
  submission.vendorRows = tickedRows_;
  // The path label holds the path Browse accepted last, with its answer.
  if (!packedPath_.empty() && packedPath_ == submission.filePath) submission.form = FileForm::packed;
  return submission;
}

void Workflow::sendWorker() {
  window_.showStatus(Status::sending);
  // Taken again: the window stays usable while the send waits its turn, and
  // the mail goes out as the user has left things when it begins.
  const Submission submission = submissionFromControls();
  const auto sendStarted = std::chrono::system_clock::now();
  const SendOutcome outcome = submit(connection_, settings_, submission);
  window_.showMessage({Message::Kind::sendResult, outcome});
  window_.showStatus(outcome.succeeded() ? Status::sendSucceeded : Status::sendFailed);
  // What became of each vendor's copy is learnt later, from the account's
  // mailbox: this worker watches it for the submission's own results list.
  if (outcome.succeeded() && settings_.tracking)
    watches_.watch(window_, *settings_.tracking,
                   trackedSubmissionOf(submission, settings_, outcome.transport, sendStarted));
}

std::string Workflow::mailSubject() const {
  std::lock_guard lock(choicesMutex_);
  return composedKind_ ? std::string(subjectOf(*composedKind_)) : std::string();
}

std::string Workflow::mailBody() const {
  std::lock_guard lock(choicesMutex_);
  return composedKind_ ? std::string(bodyPrefixOf(*composedKind_)) + composedMessage_ : std::string();
}

}  // namespace vusk::workflow
