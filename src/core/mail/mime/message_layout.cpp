/*
 * Lays out a message's DATA stream as an ordered list of pieces. Texts it makes are stored in
 * owned_ and referred to by view; attachment contents are referred to by pointer and sized from
 * their expected byte count, so totalBytes is known before any file is read. joined() encodes
 * everything at once.
 */
#include "mail/mime/message_layout.h"

#include "mail/mime/base64.h"
#include "mail/mime/mime_boundary.h"

namespace vusk::mail {

using WriteStep = SmtpOutcome::WriteStep;

MessageLayout::MessageLayout(const MailMessage& message) {
  const bool multipart = !message.attachments.empty();
  addOwned(message.composeHeader(), WriteStep::header);
  if (multipart) addOwned(message.textPartHead(), WriteStep::other);
  addOwned(base64Encode(message.body, true), WriteStep::body);
  for (const auto& attachment : message.attachments) {
    addOwned(attachmentPartHead(attachment), WriteStep::other);
    pieces_.push_back({{}, WriteStep::attachment, &attachment});
  }
  if (multipart) addOwned("\r\n--" + std::string(kBoundary) + "--", WriteStep::other);
  // The final dot line is a string literal with static storage, so it needs no owned copy.
  pieces_.push_back({"\r\n.\r\n", WriteStep::other});
}

void MessageLayout::addOwned(std::string bytes, WriteStep step) {
  owned_.push_back(std::move(bytes));
  pieces_.push_back({owned_.back(), step});
}

std::size_t MessageLayout::Piece::wireSize() const {
  return attachment ? base64EncodedLength(attachment->size(), true) : bytes.size();
}

std::size_t MessageLayout::totalBytes() const {
  std::size_t total = 0;
  for (const auto& piece : pieces_) total += piece.wireSize();
  return total;
}

std::string MessageLayout::joined() const {
  std::string data;
  data.reserve(totalBytes());
  for (const auto& piece : pieces_)
    data += piece.attachment ? base64Encode(piece.attachment->bytes(), true) : std::string(piece.bytes);
  return data;
}

}  // namespace vusk::mail
