#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/archive_check.h"
#include "mail/smtp_outcome.h"
#include "vendors/vendor_directory.h"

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
  // After Browse's question about a file that is not an archive the archive
  // password opens: each send packs it anew, or it goes as it is.
  fileWillBePacked,
  fileTakenAsIs,
  filePasswordUnchecked,  // an encrypted RAR 4 archive, whose password cannot be tried
  packedTooLarge,         // packed, it would reach the size limit
  packFailed,             // no encrypted ZIP could be made to know its size
  fileNotTaken,           // choose again, then the dialog cancelled: nothing new taken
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

// A vendor box as the kind now chosen makes it: whether it can be ticked,
// where a submission of that kind goes, and where else the vendor takes it.
struct VendorBoxState {
  int row = 0;
  vendors::SubmissionKind kind = vendors::SubmissionKind::sample;
  std::string mailbox;      // empty: the vendor takes this kind by no mail
  std::string_view portal;  // the vendor's web form for the kind; empty: none known
  vendors::Confidence confidence = vendors::Confidence::high;  // of the directory's mailbox
  bool mailboxFromSettings = false;  // the deployer's settings named the mailbox

  // Only a vendor that takes the kind by mail can be ticked for it.
  bool enabled() const { return !mailbox.empty(); }
  // The box's context menu offers to open the vendor's web form.
  bool offersPortal() const { return !portal.empty(); }
};

// How Browse judged the chosen file.
enum class BrowseOutcome { accepted, notAFile, tooLarge, tooLargeForServer, packFailed, notTaken };

// Browse's question, asked when the look inside the chosen file found it
// is not an archive that the archive password opens: what was found.
struct ArchiveQuestion {
  archive::ArchiveFinding finding;
};

// The user's answer to it.
enum class ArchiveAnswer {
  pack,         // each send packs the file into a ZIP encrypted with the password
  takeAsIs,     // the file goes as it is
  chooseAgain,  // the file dialog opens again; also Esc and the close box
};

// How the chosen file goes into the mail.
enum class FileForm {
  asChosen,  // the file itself
  packed,    // a ZIP encrypted with the archive password, made for each send
};

// How a send ended.
struct SendOutcome {
  enum class Kind {
    sent,             // the server accepted the mail
    fileTooLarge,     // the file grew to the limit or past it after Browse
    fileUnreadable,   // the file could not be read for the mail
    fileChanged,      // the file changed while it was read
    packedTooLarge,   // packed, the file reached the size limit
    packFailed,       // the encrypted ZIP could not be made (no private folder, a write failed)
    transportFailed,  // the log-in or the send failed; `transport` says how
  };
  // The transport's outcome: how it failed, or the sent mail's Message-ID
  // and the server's answer.
  Kind kind = Kind::sent;
  mail::SmtpOutcome transport{};

  bool succeeded() const { return kind == Kind::sent; }
  bool isFileProblem() const {
    return kind == Kind::fileTooLarge || kind == Kind::fileUnreadable || kind == Kind::fileChanged ||
           kind == Kind::packedTooLarge;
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
    webPageNotOpened,       // no browser took a vendor's web form; `webAddress`
  };
  Kind kind;
  SendOutcome send{};
  std::string webAddress{};  // the web form to open by hand

  // The box offers Cancel beside OK.
  bool asksToConfirm() const { return kind == Kind::confirmNoReplyAddress; }
};

}  // namespace vusk::workflow
