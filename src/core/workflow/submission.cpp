// Send: composing the mail, the checks before it, and the send worker.
#include <filesystem>
#include <system_error>

#include "workflow/workflow.h"
#include "workflow/workflow_texts.h"

namespace vusk::workflow {
namespace {

// True when a directory entry of that name exists, file or folder.
bool fileExists(const std::string& path) {
  if (path.empty()) return false;
  std::error_code error;
  return std::filesystem::exists(path, error);
}

}  // namespace

// The body is GBK unless the user typed a character GBK lacks: the window
// then gives it as a GB18030 four-byte sequence (a lead byte and an ASCII
// digit), and the mail must name that charset.
std::string_view charsetOfBody(std::string_view body) {
  std::size_t at = 0;
  while (at < body.size()) {
    const auto lead = static_cast<unsigned char>(body[at]);
    if (lead < 0x80) {
      ++at;
      continue;
    }
    if (at + 1 < body.size() && lead >= 0x81 && body[at + 1] >= '0' && body[at + 1] <= '9') return "gb18030";
    at += 2;
  }
  return "gb2312";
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

  if (recipientList().empty()) {
    window_.showMessage(std::string(texts::kChooseVendors), false);
    return;
  }
  if (!fileExists(window_.pathText())) {
    window_.showMessage(std::string(texts::kFileMissing), false);
    return;
  }
  if (window_.replyAddressText().empty() && !window_.showMessage(std::string(texts::kConfirmNoReplyAddress), true))
    return;
  if (sendThread_ == SendThread::caller)
    sendWorker();
  else
    startSendWorker();
}

void Workflow::sendWorker() {
  window_.setStatusText(std::string(texts::kSending));
  std::string result;
  {
    // From the attachment to the end of its send: a second worker waits
    // here, so its file never joins this mail.
    std::lock_guard submission(submissionMutex_);
    const std::string path = window_.pathText();
    if (fileSizeOf(path) >= kFileSizeLimit) {
      // Browse checked the size, but the file may have been replaced since:
      // one at the limit or over it would be read whole into memory, for a
      // mail larger than vendors' servers take.
      result = texts::kFileTooLarge;
    } else if (!connection_.addAttachmentFile(path, kFileSizeLimit - 1)) {
      // Sending without the file would report a submission that carries
      // nothing as a success.
      result = texts::kReadFileFailed;
    } else {
      const std::string replyAddress = window_.replyAddressText();
      std::string subject, body, recipients;
      {
        std::lock_guard lock(textsMutex_);
        subject = mailSubject_;
        body = mailBody_;
        recipients = recipientList_;
      }
      result = connection_.sendMail(subject, body, recipients, {}, {}, settings_.submissionMailbox, replyAddress,
                                    charsetOfBody(body));
    }
  }
  if (result.empty()) {
    window_.showMessage(std::string(texts::kSendSucceeded), false);
    window_.setStatusText(std::string(texts::kSendSucceeded));
  } else {
    window_.showMessage(std::string(texts::kSendFailedReason) + result, false);
    window_.setStatusText(std::string(texts::kSendFailed));
  }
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
