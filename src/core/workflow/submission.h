#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "defaults.h"
#include "mail/imap/mailbox_watch.h"
#include "mail/smtp/smtp_connection.h"
#include "settings/settings.h"
#include "vendors/vendor_mailboxes.h"
#include "workflow/report.h"

namespace vusk::workflow {

// The watch of the account's mailbox after a window's send.
struct TrackingSettings {
  mail::imap::ImapSettings imap;
  int minutes = defaults::kTrackMinutes;
};

// What every submission takes from the settings.
struct WorkflowSettings {
  // The sender of every submission (and the account's log-in name).
  std::string submissionMailbox;
  // Each vendor's mailbox for each kind; plain ASCII.
  vendors::VendorMailboxes mailboxes;
  // Where and how long a window watches for the vendors' verdicts after a
  // send; nothing: no watch (track_minutes = 0).
  std::optional<TrackingSettings> tracking = std::nullopt;

  static WorkflowSettings of(const settings::Settings& settings);
};

// One submission as its caller gives it: the window from its controls, the
// command line from its arguments.
struct Submission {
  using Kind = vendors::SubmissionKind;

  Kind kind = Kind::sample;
  // Vendor table rows 1..16 in the order chosen; a row given twice sends to
  // that vendor twice, as the recipient list then names it twice. A row
  // whose vendor takes this kind by no mail is left out of the mail.
  std::vector<int> vendorRows;
  std::string replyAddress;  // GB18030; empty: no reply address
  std::string message;       // GB18030: the user's own words, after the body prefix
  std::string filePath;      // UTF-8, a native path
  // The file itself, or packed anew into a ZIP encrypted with the archive
  // password for this send.
  FileForm form = FileForm::asChosen;
};

// The fixed subject and body prefix of a kind of submission.
std::string_view subjectOf(Submission::Kind kind);
std::string_view bodyPrefixOf(Submission::Kind kind);

// The rows' mailboxes for `kind` as the mail's recipient list: each followed
// by ";". Rows outside the vendor table, and vendors that take this kind by
// no mail, name nobody.
std::string recipientListOf(const std::vector<int>& vendorRows, Submission::Kind kind,
                            const vendors::VendorMailboxes& mailboxes);

// The message box that refuses the typed reply address, or nothing when the
// address may go to the transport (an empty one included: whether to send
// without one is the caller's question).
std::optional<Message> replyAddressProblem(std::string_view replyAddress);

// The first reason, in the order the window's Send checks them, why
// `submission` is not sent at all: no vendor that takes its kind by mail,
// no file of that name, or a reply address the transport would refuse.
// Nothing when it may go.
std::optional<Message> submissionProblem(const Submission& submission, const vendors::VendorMailboxes& mailboxes);

// Sends `submission` over `connection` from the settings' mailbox, on the
// calling thread, and returns how it ended. The file is checked and read
// again here (it may have changed since it was chosen), and so is the reply
// address; only the server's acceptance of the whole mail is `sent`. A
// file to be packed is packed into a private folder of this send's, which
// goes with everything in it when the send ends.
SendOutcome submit(mail::SmtpConnection& connection, const WorkflowSettings& settings,
                   const Submission& submission);

}  // namespace vusk::workflow
