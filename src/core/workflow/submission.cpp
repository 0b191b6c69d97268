// Send: composing the mail, the checks before it, and the send worker.
#include <filesystem>
#include <system_error>

#include "mail/mime/attachment_file.h"
#include "mail/mime/mailbox.h"
#include "platform/native_path.h"
#include "workflow/workflow.h"
#include "workflow/workflow_texts.h"

namespace vusk::workflow {
namespace {

// True when a directory entry of that name exists, file or folder.
bool fileExists(const std::string& path) {
  if (path.empty()) return false;
  std::error_code error;
  return std::filesystem::exists(platform::pathFromUtf8(path), error);
}

// A file that could not be attached: only a change during the read and a
// file grown past the limit have words of their own.
SendOutcome::Kind outcomeOf(platform::FileProblem problem) {
  switch (problem) {
    case platform::FileProblem::changedWhileRead:
      return SendOutcome::Kind::fileChanged;
    case platform::FileProblem::tooLarge:
      return SendOutcome::Kind::fileTooLarge;
    case platform::FileProblem::missing:
    case platform::FileProblem::unreadable:
    case platform::FileProblem::notRegularFile:
      break;
  }
  return SendOutcome::Kind::fileUnreadable;
}

}  // namespace

std::optional<Message> replyAddressProblem(std::string_view replyAddress) {
  using Fault = mail::ReplyAddressFault;
  switch (mail::replyAddressFault(replyAddress)) {
    case Fault::none:
      return std::nullopt;
    case Fault::list:
      // The vendors' answers go to one address; a list would be taken
      // for a single one, or split by each reader its own way.
      return Message{Message::Kind::replyAddressIsList};
    case Fault::controlCharacter:
      return Message{Message::Kind::replyAddressHasControlCharacter};
    case Fault::tooLong:
      return Message{Message::Kind::replyAddressTooLong};
  }
  return std::nullopt;
}

void Workflow::sendSubmission() {
  // Composed first, so the texts are new even when a check below stops.
  const bool sample = window_.isSampleSelected();
  if (sample || window_.isFalsePositiveSelected()) {
    const std::string body =
        std::string(sample ? texts::kSampleBodyPrefix : texts::kFalsePositiveBodyPrefix) + window_.extraMessageText();
    std::lock_guard lock(textsMutex_);
    mailSubject_ = sample ? texts::kSampleSubject : texts::kFalsePositiveSubject;
    mailBody_ = body;
  }

  if (tickedVendorRows().empty()) {
    window_.showMessage({Message::Kind::chooseVendors});
    return;
  }
  if (!fileExists(window_.pathText())) {
    window_.showMessage({Message::Kind::fileMissing});
    return;
  }
  const std::string replyAddress = window_.replyAddressText();
  if (replyAddress.empty()) {
    if (!window_.showMessage({Message::Kind::confirmNoReplyAddress})) return;
  } else if (const auto problem = replyAddressProblem(replyAddress)) {
    window_.showMessage(*problem);
    return;
  }
  if (sendThread_ == SendThread::caller)
    sendWorker();
  else
    startSendWorker();
}

void Workflow::sendWorker() {
  window_.showStatus(Status::sending);
  const SendOutcome outcome = sendFile();
  window_.showMessage({Message::Kind::sendResult, outcome});
  window_.showStatus(outcome.succeeded() ? Status::sendSucceeded : Status::sendFailed);
}

SendOutcome Workflow::sendFile() {
  const std::string path = window_.pathText();
  // Browse checked the size, but the file may have been replaced since:
  // one at the limit or over it would be read whole into memory, for a
  // mail larger than vendors' servers take.
  if (fileSizeOf(path) >= defaults::kFileSizeLimit) return {SendOutcome::Kind::fileTooLarge};
  // Read once, from now on: the mail carries the file as it is when the
  // send begins, and sending without it would report a submission that
  // carries nothing as a success. A large file is read while the session
  // is checked and the message goes out; the transport ends the message
  // only once the whole of it was read, checked.
  auto attachment = mail::startAttachmentRead(path, defaults::kFileSizeLimit - 1);
  if (!attachment) return {outcomeOf(*attachment.problem())};
  const std::shared_ptr<const mail::AttachmentContent> content = attachment->content;

  mail::MailRequest request;
  // Read as it is now: the box stays editable while a send is under way.
  // One changed into a list since Send is refused as the transport refuses
  // a malformed one; nothing has been sent yet.
  request.replyTo = window_.replyAddressText();
  if (replyAddressProblem(*request.replyTo))
    return {SendOutcome::Kind::transportFailed, mail::SmtpOutcome::of(mail::SmtpOutcome::Kind::badReplyAddress)};
  {
    std::lock_guard lock(textsMutex_);
    request.subject = mailSubject_;
    request.body = mailBody_;
    request.to = recipientListLocked();
  }
  request.sender = settings_.submissionMailbox;
  request.attachments.push_back(std::move(*attachment));
  mail::SmtpOutcome transport = connection_.sendMail(std::move(request));
  // A file that could not be read whole is the file's problem, as when it
  // is found before the send: nothing of it went out.
  if (const auto problem = content->problem()) return {outcomeOf(*problem)};
  const auto kind = transport ? SendOutcome::Kind::sent : SendOutcome::Kind::transportFailed;
  return {kind, std::move(transport)};
}

std::string Workflow::mailSubject() const {
  std::lock_guard lock(textsMutex_);
  return mailSubject_;
}

std::string Workflow::mailBody() const {
  std::lock_guard lock(textsMutex_);
  return mailBody_;
}

}  // namespace vusk::workflow
