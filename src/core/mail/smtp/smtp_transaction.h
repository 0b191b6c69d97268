#pragma once

#include <cstdint>
#include <functional>

#include "mail/mime/mail_message.h"
#include "mail/smtp/smtp_dialogue.h"
#include "mail/smtp/session_opening.h"
#include "mail/smtp_outcome.h"

namespace vusk::mail {

// Told, on the sending thread, how many bytes of the message data (all
// that follows DATA) have been written so far and how many there are in
// all: once with 0 before the first byte, then as the data goes out.
using ProgressCallback = std::function<void(std::uint64_t written, std::uint64_t total)>;

// One mail transaction on an open, idle session: MAIL FROM, a RCPT TO for
// each recipient (To, Cc, Bcc in order), DATA, the message and the final
// dot. Sent only when the server answers the final dot positively. On a
// failure RSET is said; the dialogue is closed when it is out of step.
// When the server declared SIZE, MAIL FROM declares the message's size,
// and a message over the server's limit is not begun at all. When the
// server offers DSN, MAIL FROM asks for the headers back under the mail's
// Message-ID as envelope ID, and each RCPT TO for every notice under the
// recipient's own address; without DSN the envelope is the plain one.
SmtpOutcome runTransaction(SmtpDialogue& dialogue, const MailMessage& message, const ProgressCallback& progress,
                           const ServerCapabilities& capabilities);

}  // namespace vusk::mail
