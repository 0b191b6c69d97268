// Browse: choosing the file and checking its size, against our limit and,
// once it is known, the server's.
#include <filesystem>
#include <system_error>

#include "mail/mime/attachment_file.h"
#include "mail/mime/mail_message.h"
#include "mail/mime/mailbox.h"
#include "mail/mime/message_layout.h"
#include "platform/native_path.h"
#include "workflow/file_check.h"
#include "workflow/file_packing.h"
#include "workflow/workflow_texts.h"
#include "workflow/workflow.h"

namespace vusk::workflow {

std::int64_t fileSizeOf(const std::string& path) {
  if (path.empty()) return -1;
  std::error_code error;
  const std::filesystem::path file = platform::pathFromUtf8(path);
  const auto status = std::filesystem::status(file, error);
  // A folder has nothing to attach, so it is not a file that can be chosen;
  // nor is a device or a pipe, whose entries report no size.
  if (error || !std::filesystem::is_regular_file(status)) return -1;
  const auto size = std::filesystem::file_size(file, error);
  if (error) return -1;
  return static_cast<std::int64_t>(size);
}

std::optional<Status> fileSizeProblem(std::int64_t size) {
  if (size < 0) return Status::fileCheckFailed;
  if (size >= defaults::kFileSizeLimit) return Status::fileTooLarge;
  return std::nullopt;
}

std::uint64_t Workflow::smallestMessageBytes(const std::string& path, std::uint64_t fileBytes) {
  // The mail with nothing of the user's in it: the kind's subject and body
  // prefix, the sender, the file. Recipients, a reply address and a message
  // only add to it, so a server that refuses this refuses every send of it.
  mail::MailMessage message;
  const auto kind = window_.isFalsePositiveSelected() ? Submission::Kind::falsePositive : Submission::Kind::sample;
  message.subject = subjectOf(kind);
  message.body = bodyPrefixOf(kind);
  if (const auto sender = mail::parseMailbox(settings_.submissionMailbox)) message.from = *sender;
  message.attachments.push_back(mail::plannedAttachment(path, fileBytes));
  return mail::MessageLayout(message).messageBytes();
}

BrowseOutcome Workflow::browseForFile() {
  // The file the user last declined with "choose again".
  std::optional<std::string> declined;
  for (;;) {
    // Confirmed or cancelled, the dialog's file name is checked as it
    // stands: after Cancel that is the previous choice, or nothing.
    const std::string fileName = window_.runFileDialog();
    if (declined && fileName == *declined) {
      // Cancelled (or the same file again) after choosing again: the user
      // wants none of it. Asking once more would only go round in circles,
      // and a closing window answers every question so.
      window_.showStatus(Status::fileNotTaken);
      return BrowseOutcome::notTaken;
    }
    window_.showStatus(Status::checkingFile);
    const std::int64_t size = fileSizeOf(fileName);
    if (const auto problem = fileSizeProblem(size)) {
      window_.showStatus(*problem);
      return *problem == Status::fileTooLarge ? BrowseOutcome::tooLarge : BrowseOutcome::notAFile;
    }
    // What the file is by its content: an archive the vendors open with the
    // password goes as it is; anything else only after the user's answer.
    const archive::ArchiveFinding finding = archive::checkArchive(fileName, texts::kArchivePassword);
    if (finding.kind == archive::ArchiveFinding::Kind::unreadable) {
      // Nothing could be sent of it, packed or not.
      window_.showStatus(Status::fileCheckFailed);
      return BrowseOutcome::notAFile;
    }
    FileForm form = FileForm::asChosen;
    if (asksBeforeTaking(finding)) {
      const ArchiveAnswer answer = window_.askAboutArchive({finding});
      if (answer == ArchiveAnswer::chooseAgain) {
        declined = fileName;
        continue;
      }
      if (answer == ArchiveAnswer::pack) form = FileForm::packed;
    }
    return acceptFile(fileName, static_cast<std::uint64_t>(size), finding, form);
  }
}

BrowseOutcome Workflow::acceptFile(const std::string& fileName, std::uint64_t fileBytes,
                                   const archive::ArchiveFinding& finding, FileForm form) {
  // What goes into the mail: the file, or its encrypted ZIP, which has to
  // stay under the limit as the file does.
  std::string attachedPath = fileName;
  std::uint64_t attachedBytes = fileBytes;
  if (form == FileForm::packed) {
    const PackedSize packed = packedSizeOf(fileName, fileBytes);
    if (packed.problem) {
      window_.showStatus(*packed.problem);
      if (*packed.problem == Status::packedTooLarge) return BrowseOutcome::tooLarge;
      return *packed.problem == Status::packFailed ? BrowseOutcome::packFailed : BrowseOutcome::notAFile;
    }
    attachedPath += ".zip";
    attachedBytes = packed.bytes;
  }
  // Known once the log-in is done: a file whose mail the server will not
  // take is refused now, not after Send has logged in and begun.
  if (const auto limit = connection_.serverSizeLimit()) {
    const std::uint64_t messageBytes = smallestMessageBytes(attachedPath, attachedBytes);
    if (messageBytes > *limit) {
      window_.showStatus(Status::fileTooLargeForServer);
      mail::SmtpOutcome refusal = mail::SmtpOutcome::of(mail::SmtpOutcome::Kind::messageTooLarge);
      refusal.messageBytes = messageBytes;
      refusal.sizeLimit = *limit;
      window_.showMessage({Message::Kind::fileTooLargeForServer,
                           {SendOutcome::Kind::transportFailed, std::move(refusal)}});
      return BrowseOutcome::tooLargeForServer;
    }
  }
  window_.showStatus(acceptedStatus(finding, form));
  {
    std::lock_guard lock(choicesMutex_);
    packedPath_ = form == FileForm::packed ? fileName : std::string();
  }
  window_.setPathText(fileName);
  return BrowseOutcome::accepted;
}

}  // namespace vusk::workflow
