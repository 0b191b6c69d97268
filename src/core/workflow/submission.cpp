// One submission, whoever makes it: the checks before it and its send.
#include "workflow/submission.h"

#include "workflow/delivery_tracking.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "defaults.h"
#include "mail/mime/attachment_file.h"
#include "mail/mime/mailbox.h"
#include "platform/native_path.h"
#include "platform/private_folder.h"
#include "workflow/file_check.h"
#include "workflow/file_packing.h"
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

std::string_view subjectOf(Submission::Kind kind) {
  return kind == Submission::Kind::sample ? texts::kSampleSubject : texts::kFalsePositiveSubject;
}

std::string_view bodyPrefixOf(Submission::Kind kind) {
  return kind == Submission::Kind::sample ? texts::kSampleBodyPrefix : texts::kFalsePositiveBodyPrefix;
}

WorkflowSettings WorkflowSettings::of(const settings::Settings& settings) {
  WorkflowSettings workflowSettings{settings.mailbox, vendors::VendorMailboxes(settings.vendorOverrides)};
  if (settings.trackMinutes > 0)
    workflowSettings.tracking = TrackingSettings{imapSettingsOf(settings), settings.trackMinutes};
  return workflowSettings;
}

std::string recipientListOf(const std::vector<int>& vendorRows, Submission::Kind kind,
                            const vendors::VendorMailboxes& mailboxes) {
  std::string list;
  for (const int row : vendorRows)
    if (mailboxes.takesMail(row, kind)) list += mailboxes.mailboxOf(row, kind) + ";";
  return list;
}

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

std::optional<Message> submissionProblem(const Submission& submission, const vendors::VendorMailboxes& mailboxes) {
  if (std::ranges::none_of(submission.vendorRows, [&](int row) { return mailboxes.takesMail(row, submission.kind); }))
    return Message{Message::Kind::chooseVendors};
  if (!fileExists(submission.filePath)) return Message{Message::Kind::fileMissing};
  return replyAddressProblem(submission.replyAddress);
}

SendOutcome submit(mail::SmtpConnection& connection, const WorkflowSettings& settings,
                   const Submission& submission) {
  // Browse checked the size, but the file may have been replaced since:
  // one at the limit or over it would be read whole into memory, for a
  // mail larger than vendors' servers take.
  if (fileSizeOf(submission.filePath) >= defaults::kFileSizeLimit) return {SendOutcome::Kind::fileTooLarge};
  // Declared before the attachment: the folder goes once the read of the
  // ZIP in it has ended, whichever way the send ends.
  std::optional<platform::PrivateFolder> packingFolder;
  if (submission.form == FileForm::packed) {
    packingFolder = platform::PrivateFolder::create();
    if (!packingFolder) return {SendOutcome::Kind::packFailed};
  }
  const SentFile sent = fileToSend(submission.filePath, submission.form, packingFolder ? packingFolder->path() : "");
  if (sent.problem) return {*sent.problem};
  const std::string& path = sent.path;
  // Read once, from now on: the mail carries the file as it is when the
  // send begins, and sending without it would report a submission that
  // carries nothing as a success. A large file is read while the session
  // is checked and the message goes out; the transport ends the message
  // only once the whole of it was read, checked.
  auto attachment = mail::startAttachmentRead(path, defaults::kFileSizeLimit - 1);
  if (!attachment) return {outcomeOf(*attachment.problem())};
  const std::shared_ptr<const mail::AttachmentContent> content = attachment->content;

  // Checked again: the window's box stays editable while a send is under
  // way. One that became a list is refused as the transport refuses a
  // malformed one; nothing has been sent yet.
  if (replyAddressProblem(submission.replyAddress))
    return {SendOutcome::Kind::transportFailed, mail::SmtpOutcome::of(mail::SmtpOutcome::Kind::badReplyAddress)};
  mail::MailRequest request;
  request.replyTo = submission.replyAddress;
  request.subject = subjectOf(submission.kind);
  request.body = std::string(bodyPrefixOf(submission.kind)) + submission.message;
  request.to = recipientListOf(submission.vendorRows, submission.kind, settings.mailboxes);
  request.sender = settings.submissionMailbox;
  request.attachments.push_back(std::move(*attachment));
  mail::SmtpOutcome transport = connection.sendMail(std::move(request));
  // A file that could not be read whole is the file's problem, as when it
  // is found before the send: nothing of it went out.
  if (const auto problem = content->problem()) return {outcomeOf(*problem)};
  const auto kind = transport ? SendOutcome::Kind::sent : SendOutcome::Kind::transportFailed;
  return {kind, std::move(transport)};
}

}  // namespace vusk::workflow
