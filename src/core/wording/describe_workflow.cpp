// The workflow's reports in the system's words.
#include "wording/describe.h"
#include "workflow/workflow_texts.h"

namespace vusk::wording {

namespace texts = workflow::texts;

std::string describeReason(const workflow::SendOutcome& outcome) {
  using Kind = workflow::SendOutcome::Kind;
  switch (outcome.kind) {
    case Kind::sent:
      return {};
    case Kind::fileTooLarge:
      return std::string(texts::kFileTooLarge);
    case Kind::fileUnreadable:
      return std::string(texts::kReadFileFailed);
    case Kind::fileChanged:
      return std::string(texts::kFileChangedWhileRead);
    case Kind::packedTooLarge:
      return std::string(texts::kPackedTooLarge);
    case Kind::packFailed:
      return std::string(texts::kPackFailedReason);
    case Kind::transportFailed:
      return describe(outcome.transport);
  }
  return {};
}

std::string describe(workflow::Status status) {
  using workflow::Status;
  switch (status) {
    case Status::checkingFile:
      return std::string(texts::kCheckingFile);
    case Status::fileCheckFailed:
      return std::string(texts::kFileCheckFailed);
    case Status::fileTooLarge:
      return std::string(texts::kFileTooLarge);
    case Status::fileTooLargeForServer:
      return std::string(texts::kFileTooLargeForServer);
    case Status::fileAccepted:
      return std::string(texts::kFileAccepted);
    case Status::fileWillBePacked:
      return std::string(texts::kFileWillBePacked);
    case Status::fileTakenAsIs:
      return std::string(texts::kFileTakenAsIs);
    case Status::filePasswordUnchecked:
      return std::string(texts::kFilePasswordUnchecked);
    case Status::packedTooLarge:
      return std::string(texts::kPackedTooLarge);
    case Status::packFailed:
      return std::string(texts::kPackFailed);
    case Status::fileNotTaken:
      return std::string(texts::kFileNotTaken);
    case Status::sending:
      return std::string(texts::kSending);
    case Status::sendSucceeded:
      return std::string(texts::kSendSucceeded);
    case Status::sendFailed:
      return std::string(texts::kSendFailed);
  }
  return {};
}

std::string describe(const archive::ArchiveFinding& finding) {
  using Kind = archive::ArchiveFinding::Kind;
  switch (finding.kind) {
    case Kind::openedByPassword:
      return std::string(texts::kFileAccepted);
    case Kind::notAnArchive:
      return std::string(texts::kFindingNotAnArchive);
    case Kind::notEncrypted:
      return std::string(texts::kFindingNotEncrypted);
    case Kind::otherPassword:
      return std::string(texts::kFindingOtherPassword);
    case Kind::passwordUnchecked:
      return std::string(texts::kFindingPasswordUnchecked);
    case Kind::damaged:
      return std::string(texts::kFindingDamaged);
    case Kind::overBudget:
      return std::string(texts::kFindingOverBudget);
    case Kind::unreadable:
      return std::string(texts::kFileCheckFailed);
  }
  return {};
}

std::string describe(const workflow::ArchiveQuestion& question) {
  return describe(question.finding) + std::string(texts::kArchiveQuestionWhy);
}

std::string describe(workflow::Indicator indicator) {
  using workflow::Indicator;
  switch (indicator) {
    case Indicator::connecting:
      return std::string(texts::kConnecting);
    case Indicator::connected:
      return std::string(texts::kConnected);
    case Indicator::connectFailed:
      return std::string(texts::kConnectFailed);
  }
  return {};
}

std::string describe(const workflow::SendOutcome& outcome) {
  if (outcome.succeeded()) return std::string(texts::kSendSucceeded);
  return std::string(texts::kSendFailedReason) + describeReason(outcome);
}

std::string describe(const workflow::Message& message) {
  using Kind = workflow::Message::Kind;
  switch (message.kind) {
    case Kind::chooseVendors:
      return std::string(texts::kChooseVendors);
    case Kind::fileMissing:
      return std::string(texts::kFileMissing);
    case Kind::confirmNoReplyAddress:
      return std::string(texts::kConfirmNoReplyAddress);
    case Kind::replyAddressIsList:
      return std::string(texts::kReplyAddressIsList);
    case Kind::replyAddressHasControlCharacter:
      return std::string(texts::kReplyAddressHasControlCharacter);
    case Kind::replyAddressTooLong:
      return std::string(texts::kReplyAddressTooLong);
    case Kind::sendResult:
      return describe(message.send);
    case Kind::copySucceeded:
      return std::string(texts::kCopySucceeded);
    case Kind::copyFailed:
      return std::string(texts::kCopyFailed);
    case Kind::connectFailed:
      // The log-in's own reason on a line of its own: a wrong password, a
      // server that did not answer, one that could not be reached.
      if (message.send.kind == workflow::SendOutcome::Kind::transportFailed)
        return std::string(texts::kConnectFailedMessage) + "\n" + describe(message.send.transport);
      return std::string(texts::kConnectFailedMessage);
    case Kind::fileTooLargeForServer:
      // The words of the same refusal at Send.
      return describe(message.send.transport);
    case Kind::webPageNotOpened:
      return std::string(texts::kWebPageNotOpened) + message.webAddress;
  }
  return {};
}

}  // namespace vusk::wording
