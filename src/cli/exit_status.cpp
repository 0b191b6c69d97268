#include "cli/exit_status.h"

namespace vusk::cli {

ExitStatus exitStatusOf(const workflow::Message& message) {
  using Kind = workflow::Message::Kind;
  switch (message.kind) {
    case Kind::sendResult:
      if (message.send.succeeded()) return kSent;
      // A file that changed or cannot be read is the user's to mend, as at
      // the check before the log-in; everything else is the server's or
      // the network's.
      return message.send.isFileProblem() ? kBadInput : kFailed;
    case Kind::connectFailed:
      return kFailed;
    case Kind::fileTooLargeForServer:
    case Kind::chooseVendors:
    case Kind::fileMissing:
    case Kind::confirmNoReplyAddress:
    case Kind::replyAddressIsList:
    case Kind::replyAddressHasControlCharacter:
    case Kind::replyAddressTooLong:
    case Kind::copySucceeded:
    case Kind::copyFailed:
    case Kind::webPageNotOpened:  // a window's message; the command line opens no page
      break;
  }
  return kBadInput;
}

}  // namespace vusk::cli
