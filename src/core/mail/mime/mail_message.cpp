/*
 * Writes a mail's header block and its text part head. Address fields go through HeaderField so
 * that they fold, the subject goes through encodeHeaderText, and the Date comes from clock_, which
 * starts as the system clock. With attachments, the header declares multipart/mixed with kBoundary
 * and the body gets its own head from textPartHead; without them, the header itself carries the
 * body's charset and base64 encoding.
 */
#include "mail/mime/mail_message.h"

#include "mail/mime/header_field.h"
#include "mail/mime/mime_boundary.h"

namespace vusk::mail {
namespace {

// An address field, folded at the commas between mailboxes and inside
// long names.
std::string addressField(std::string_view name, const std::vector<Mailbox>& list) {
  HeaderField field(name);
  for (std::size_t index = 0; index < list.size(); ++index) {
    // A comma and then a break point go between mailboxes, so a fold can fall right after a comma.
    if (index > 0) {
      field.append(",");
      field.allowBreak();
    }
    appendMailbox(field, list[index]);
  }
  return field.text();
}

}  // namespace

MailMessage::MailMessage() : clock_(systemLocalTime) {}

std::string MailMessage::composeHeader() const {
  std::string header = addressField("From", {from}) + addressField("To", toList);
  if (!ccList.empty()) header += addressField("Cc", ccList);
  header += "Subject: " + encodeHeaderText(subject) + "\r\n";
  header += "Date: " + formatDateHeader(clock_()) + "\r\n";
  if (!messageId.empty()) header += "Message-ID: <" + messageId + ">\r\n";
  if (replyTo.isSet()) header += addressField("Reply-To", {replyTo});
  header += "MIME-Version: 1.0\r\n";
  if (!attachments.empty()) {
    header += "Content-type: multipart/mixed; boundary=\"";
    header += kBoundary;
    header += "\"\r\n";
  } else {
    header += "Content-type: text/plain; charset=\"" + std::string(charsetOf(body)) +
              "\"\r\nContent-Transfer-Encoding: base64\r\n";
  }
  header += "\r\n";
  return header;
}

std::string MailMessage::textPartHead() const {
  std::string head = "\r\n--";
  head += kBoundary;
  head += "\r\nContent-Type: text/plain; charset=\"" + std::string(charsetOf(body)) +
          "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  return head;
}

}  // namespace vusk::mail
