#pragma once

#include <array>
#include <string>
#include <string_view>

#include "archive/archive_check.h"
#include "mail/imap/mailbox_watch.h"
#include "mail/smtp_outcome.h"
#include "setup/provider_table.h"
#include "tracking/delivery_tracker.h"
#include "workflow/account_setup.h"
#include "workflow/report.h"

namespace vusk::wording {

// Outcomes and reports in the system's own words: GBK byte strings, byte
// for byte the texts the user sees. The only place where an outcome becomes
// a text; front ends call it, the core below never does.

// The transport's reason: empty for success, else why the log-in or the
// send failed. A server's own words come with their control characters
// made visible.
std::string describe(const mail::SmtpOutcome& outcome);

// Why the password command, the keyring or the OAuth 2.0 provider gave no
// secret (also why an authorization failed).
std::string describe(const mail::SecretFault& fault);

// `text` (GB18030) with each control character a terminal or a message box
// would act on written out as an escape ("\r", "\n", "\t", "\x1b", and
// "\u009b" for a C1 control), and each byte that opens no valid character
// as "\xNN": what comes from outside is shown, never obeyed.
std::string visibleText(std::string_view text);

// The status label's and the connection indicator's captions.
std::string describe(workflow::Status status);
std::string describe(workflow::Indicator indicator);

// Why a send failed, without the words before the reason; empty for
// success.
std::string describeReason(const workflow::SendOutcome& outcome);

// A send's result as its message box says it: "发送成功", or
// "发送失败 错误原因:" and the reason.
std::string describe(const workflow::SendOutcome& outcome);

// What the look inside a chosen file found, in one sentence.
std::string describe(const archive::ArchiveFinding& finding);

// Browse's question about a file that is not an archive the archive
// password opens: what was found, why it matters, what each answer does.
// Lines end in LF.
std::string describe(const workflow::ArchiveQuestion& question);

// The text of a message box.
std::string describe(const workflow::Message& message);

// A vendor box's tooltip: where a submission of the kind goes, or that the
// vendor takes it by no mail and where it does take it. Lines end in LF.
std::string describe(const workflow::VendorBoxState& box);

// A vendor's verdict after a send: what is known, then the status code and
// the server's words (or the answer's subject), made visible. No news says
// how long the mailbox was watched.
std::string describe(const tracking::VendorVerdict& verdict, int watchedMinutes);

// How a watch of the account's mailbox ended: that it ran its course, or
// why it stopped early, with the server's words or the technical cause
// made visible.
std::string describe(const mail::imap::WatchOutcome& outcome);

// A results list's line while the mailbox is watched.
std::string describeWatching(int watchMinutes);

// A results list's row: the vendor's caption, its mailbox and the verdict.
std::array<std::string, 3> resultCells(const tracking::VendorVerdict& verdict, int watchedMinutes);

// The set-up dialog's note line: what the provider wants for a client's
// log-in; empty for none.
std::string describe(setup::ProviderNote note);

// The set-up's state line: where it is, or why nothing was saved (a failed
// log-in with the server's reason, made visible).
std::string describe(const workflow::SetupState& state);

// The question asked when no keyring can hold the secret: why, then
// whether the settings file may keep it.
std::string describeKeepSecretInFile(mail::KeyringProblem problem);

}  // namespace vusk::wording
