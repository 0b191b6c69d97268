#pragma once

#include <cstdint>

#include "mail/smtp_outcome.h"

namespace vusk::workflow {

// What the workflow tells the window, as values: the window words them
// (wording/describe.h) and shows them.

// What the status label (标签2) says about the file and the send.
enum class Status {
  checkingFile,
  fileCheckFailed,
  fileTooLarge,
  fileTooLargeForServer,  // its mail would be larger than the server takes
  fileAccepted,
  sending,
  sendSucceeded,
  sendFailed,
};

// What the connection indicator (选择框1) says about the log-in.
enum class Indicator { connecting, connected, connectFailed };

// How far a send has got: the bytes of the message written so far, of its
// whole size. The one place the share is worked out: the windows fill
// their status label with it, the command line prints it.
struct SendProgress {
  std::uint64_t written = 0;
  std::uint64_t total = 0;

  // 0 to 1; a message of no bytes counts as all written.
  double share() const {
    return total == 0 ? 1.0 : static_cast<double>(written) / static_cast<double>(total);
  }
  int percent() const { return static_cast<int>(share() * 100); }
};

// How Browse judged the chosen file.
enum class BrowseOutcome { accepted, notAFile, tooLarge, tooLargeForServer };

// How a send ended.
struct SendOutcome {
  enum class Kind {
    sent,             // the server accepted the mail
    fileTooLarge,     // the file grew to the limit or past it after Browse
    fileUnreadable,   // the file could not be read for the mail
    fileChanged,      // the file changed while it was read
    transportFailed,  // the log-in or the send failed; `transport` says how
  };
  // The transport's outcome: how it failed, or the sent mail's Message-ID
  // and the server's answer.
  Kind kind = Kind::sent;
  mail::SmtpOutcome transport{};

  bool succeeded() const { return kind == Kind::sent; }
  bool isFileProblem() const {
    return kind == Kind::fileTooLarge || kind == Kind::fileUnreadable || kind == Kind::fileChanged;
  }
};

// A message box the workflow raises.
struct Message {
  enum class Kind {
    chooseVendors,          // Send with no vendor ticked
    fileMissing,            // Send with no file, or the file is gone
    confirmNoReplyAddress,  // Send with an empty reply address: OK or Cancel
    replyAddressIsList,     // Send with "," or ";" in the reply address
    replyAddressHasControlCharacter,
    replyAddressTooLong,    // its address is over 254 characters
    sendResult,             // the end of a send; `send` says how
    copySucceeded,
    copyFailed,
    connectFailed,          // the log-in at start-up failed; `send.transport`
                            // says how, when known
    fileTooLargeForServer,  // Browse: the file's mail would be over the
                            // server's SIZE; `send.transport` says by how much
  };
  Kind kind;
  SendOutcome send{};

  // The box offers Cancel beside OK.
  bool asksToConfirm() const { return kind == Kind::confirmNoReplyAddress; }
};

}  // namespace vusk::workflow
