#pragma once

#include <string>
#include <vector>

#include "mail/mime/header_encoding.h"
#include "mail/mime/local_clock.h"
#include "mail/mime/mail_attachment.h"
#include "mail/mime/mailbox.h"

namespace vusk::mail {

// One mail as it goes out: its parsed addresses, texts and attachments,
// made for one send and gone with it.
class MailMessage {
 public:
  MailMessage();
  virtual ~MailMessage() = default;
  MailMessage(const MailMessage&) = default;
  MailMessage& operator=(const MailMessage&) = default;

  Mailbox from;
  std::string subject;
  std::string body;
  Mailbox replyTo;
  std::vector<Mailbox> toList;
  std::vector<Mailbox> ccList;
  std::vector<Mailbox> bccList;
  std::vector<MailAttachment> attachments;
  // The Message-ID without its angle brackets; empty: no Message-ID line.
  std::string messageId;

  // The header block, ending with its empty line. Bcc is never written.
  virtual std::string composeHeader() const;

  // The text part head of a multipart message (before the body's base64).
  std::string textPartHead() const;


  // Where the Date line's time comes from; tests fix it.
  void setClock(LocalClock clock) { clock_ = std::move(clock); }

 private:
  LocalClock clock_;
};

}  // namespace vusk::mail
