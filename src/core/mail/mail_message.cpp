/*
 * Turns a MailMessage's fields into the text that opens it on the wire: its header block and, when
 * it has attachments, the head of its text part. Attachments decide the shape: multipart/mixed
 * under the shared kBoundary, or else a single base64 text/plain body. MessageLayout places these
 * pieces ahead of the body. resetMessage empties the fields so the object can carry another mail.
 */
#include "mail/mail_message.h"

#include "mail/mime_boundary.h"

namespace vusk::mail {
namespace {

// Mailboxes are joined by commas with no space between them. An empty list gives an empty string,
// which composeHeader uses to leave the Cc line out.
std::string joinedMailboxes(const std::vector<Mailbox>& list, std::string_view charset) {
  std::string text;
  for (const auto& mailbox : list) {
    if (!text.empty()) text += ',';
    text += mailboxText(mailbox, charset);
  }
  return text;
}

}  // namespace

MailMessage::MailMessage() : clock_(systemLocalTime) {}

// bccList is never written into the header. The block ends with an empty line that separates it
// from the body.
std::string MailMessage::composeHeader() const {
  const std::string cc = joinedMailboxes(ccList, charset);
  std::string header = "From: " + mailboxText(from, charset) + "\r\nTo: " + joinedMailboxes(toList, charset) + "\r\n";
  if (!cc.empty()) header += "Cc: " + cc + "\r\n";
  header += "Subject: " + encodeHeaderText(subject, charset) + "\r\n";
  header += "Date: " + formatDateHeader(clock_()) + "\r\n";
  if (replyTo.isSet()) header += "Reply-To: " + mailboxText(replyTo, charset) + "\r\n";
  header += "MIME-Version: 1.0\r\n";
  if (!attachments.empty()) {
    header += "Content-type: multipart/mixed; boundary=\"";
    header += kBoundary;
    header += "\"\r\n";
  } else {
    header += "Content-type: text/plain; charset=\"" + charsetOf(body, charset) +
              "\"\r\nContent-Transfer-Encoding: base64\r\n";
  }
  header += "\r\n";
  return header;
}

std::string MailMessage::textPartHead() const {
  std::string head = "\r\n--";
  head += kBoundary;
  head += "\r\nContent-Type: text/plain; charset=\"" + charsetOf(body, charset) +
          "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  return head;
}

void MailMessage::resetMessage() {
  from = {};
  subject.clear();
  body.clear();
  replyTo = {};
  toList.clear();
  ccList.clear();
  bccList.clear();
  attachments.clear();
  attachments.shrink_to_fit();
  charset = std::string(kDefaultCharset);
}

}  // namespace vusk::mail
