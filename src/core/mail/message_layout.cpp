/*
 * Lays a message out as an ordered list of pieces, each paired with the failure reason to report
 * if writing it fails. The transport can then send the pieces in turn, while totalBytes gives the
 * exact size before anything is sent.
 */
#include "mail/message_layout.h"

#include "mail/base64.h"
#include "mail/mime_boundary.h"
#include "mail/reason_texts.h"

namespace vusk::mail {

MessageLayout::MessageLayout(const MailMessage& message) {
  const bool multipart = !message.attachments.empty();
  addOwned(message.composeHeader(), reasons::kSendHeaderFailed);
  if (multipart) addOwned(message.textPartHead(), reasons::kSendDataFailed);
  addOwned(base64Encode(message.body, true), reasons::kSendBodyFailed);
  for (const auto& attachment : message.attachments) {
    addOwned(attachmentPartHead(attachment), reasons::kSendDataFailed);
    // Attachment bytes stay raw and are only marked base64, so they are encoded when written and
    // their encoded form is never held whole.
    pieces_.push_back({attachment.bytes(), reasons::kSendAttachmentFailed, true});
  }
  if (multipart) addOwned("\r\n--" + std::string(kBoundary) + "--", reasons::kSendDataFailed);
  pieces_.push_back({"\r\n.\r\n", reasons::kSendDataFailed});
}

void MessageLayout::addOwned(std::string bytes, std::string_view failureReason) {
  owned_.push_back(std::move(bytes));
  pieces_.push_back({owned_.back(), failureReason});
}

std::size_t MessageLayout::Piece::wireSize() const {
  // For example, a 57-byte attachment counts 80: 76 characters, that line's CR LF, and the closing
  // CR LF.
  return base64 ? base64EncodedLength(bytes.size(), true) : bytes.size();
}

std::size_t MessageLayout::totalBytes() const {
  std::size_t total = 0;
  for (const auto& piece : pieces_) total += piece.wireSize();
  return total;
}

std::string MessageLayout::joined() const {
  std::string data;
  data.reserve(totalBytes());
  for (const auto& piece : pieces_) data += piece.base64 ? base64Encode(piece.bytes, true) : std::string(piece.bytes);
  return data;
}

}  // namespace vusk::mail
