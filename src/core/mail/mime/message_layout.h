#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "mail/mime/mail_message.h"
#include "mail/smtp_outcome.h"

namespace vusk::mail {

// What follows DATA for one message, as the pieces it is written in: the
// header block, the text part head, the body, each attachment's part head
// and content, the closing delimiter and the final dot line. Each piece
// says which part of the message a failed write of it broke off in. Attachment contents are
// referred to, not copied (the message must outlive the layout), and are
// base64-encoded in line mode as they are written; the layout and its size
// are known before their bytes have been read.
class MessageLayout {
 public:
  struct Piece {
    std::string_view bytes;  // empty for an attachment's content
    SmtpOutcome::WriteStep step;
    // Set for an attachment's content, written as the line-mode base64 of
    // its bytes; its size is known before they are read.
    const MailAttachment* attachment = nullptr;

    std::size_t wireSize() const;
  };

  explicit MessageLayout(const MailMessage& message);
  MessageLayout(const MessageLayout&) = delete;
  MessageLayout& operator=(const MessageLayout&) = delete;

  const std::vector<Piece>& pieces() const { return pieces_; }
  std::size_t totalBytes() const;
  // The message's size as MAIL FROM declares it (RFC 1870): the data with
  // its line ends, without the ".\r\n" that ends it.
  std::uint64_t messageBytes() const { return totalBytes() - (sizeof ".\r\n" - 1); }
  // The whole data as one text (tests, tools).
  std::string joined() const;

 private:
  void addOwned(std::string bytes, SmtpOutcome::WriteStep step);

  std::deque<std::string> owned_;  // a deque keeps earlier texts in place
  std::vector<Piece> pieces_;
};

}  // namespace vusk::mail
