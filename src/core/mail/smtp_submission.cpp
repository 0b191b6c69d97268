// Message submission over the open connection: attachments, sendMail and
// the SMTP transaction.
#include <chrono>

#include "mail/base64.h"
#include "mail/message_layout.h"
#include "mail/reason_texts.h"
#include "mail/smtp_connection.h"

namespace vusk::mail {
namespace {

// Empties the message however the send ends.
class MessageReset {
 public:
  explicit MessageReset(MailMessage& message) : message_(message) {}
  ~MessageReset() { message_.resetMessage(); }
  MessageReset(const MessageReset&) = delete;
  MessageReset& operator=(const MessageReset&) = delete;

 private:
  MailMessage& message_;
};

}  // namespace

bool SmtpConnection::addAttachmentFile(const std::string& path, std::uint64_t maxBytes) {
  // Read and encode before taking the lock: a large file must not hold up
  // the connection.
  auto attachment = loadAttachmentFile(path, maxBytes);
  if (!attachment) return false;
  std::lock_guard lock(mutex_);
  message_.attachments.push_back(std::move(*attachment));
  return true;
}

std::string SmtpConnection::sendMail(const std::string& subject, const std::string& body, const std::string& to,
                                     const std::string& cc, const std::string& bcc, const std::string& sender,
                                     const std::optional<std::string>& replyTo, std::string_view charset) {
  std::lock_guard lock(mutex_);
  MessageReset reset(message_);
  message_.subject = subject;
  message_.body = body;
  message_.charset = std::string(charset);
  if (!addAddressList(to, message_.toList) || !addAddressList(cc, message_.ccList) ||
      !addAddressList(bcc, message_.bccList))
    return std::string(reasons::kBadRecipientAddress);
  const auto from = parseMailbox(sender);
  if (!from) return std::string(reasons::kBadSenderAddress);
  if (from->isSet()) message_.from = *from;
  const auto reply = parseMailbox(replyTo.value_or(sender));
  if (!reply) return std::string(reasons::kBadReplyAddress);
  if (reply->isSet()) message_.replyTo = *reply;
  if (!connected_) return std::string(reasons::kNotConnected);
  if (message_.toList.empty() && message_.ccList.empty() && message_.bccList.empty())
    return std::string(reasons::kNoRecipient);
  if (auto failure = ensureSessionOpen()) return *failure;
  return runTransaction();
}

std::optional<std::string> SmtpConnection::ensureSessionOpen() {
  if (channel_ && !sessionClosedByServer()) return std::nullopt;
  if (!lastSession_) return std::string(reasons::kNotConnected);
  // Nothing of this message has been written yet, so one new session is
  // safe. A failed one leaves the transport wanting a session, so that the
  // next send tries again.
  if (openSession(*lastSession_)) return std::nullopt;
  const std::string reason = lastReason_;
  dropChannel();
  connected_ = true;
  lastReason_ = reason;
  return reason;
}

bool SmtpConnection::sessionClosedByServer() {
  // A server that ends an idle session says "421" and closes; anything
  // readable now, before our command, means the session is not usable,
  // except line ends left over from the last reply.
  char buffer[512];
  for (int round = 0; round < 8; ++round) {
    const ReadResult read = channel_->readSome(buffer, sizeof buffer, std::chrono::milliseconds(0));
    if (read.status == IoStatus::timeout || read.status == IoStatus::aborted) return false;
    const std::string_view bytes(buffer, read.bytes);
    if (read.status == IoStatus::ok && bytes.find_first_not_of("\r\n") == std::string_view::npos) continue;
    break;
  }
  dropChannel();
  return true;
}

std::string SmtpConnection::runTransaction() {
  const auto& mail = message_;
  if (!sendText("MAIL FROM:<" + mail.from.address + ">\r\n")) return std::string(reasons::kSendDataFailed);
  if (!waitReply(250)) return abortTransaction(lastReason_);
  for (const auto* list : {&mail.toList, &mail.ccList, &mail.bccList}) {
    for (const auto& mailbox : *list) {
      if (!sendText("RCPT TO:<" + mailbox.address + ">\r\n"))
        return abortTransaction(std::string(reasons::kSendDataFailed));
      if (!waitReply(250)) return abortTransaction(lastReason_);
    }
  }
  if (!sendText("DATA\r\n")) return abortTransaction(std::string(reasons::kSendDataFailed));
  if (!waitReply(354)) return abortTransaction(lastReason_);

  const MessageLayout layout(mail);
  const std::uint64_t total = layout.totalBytes();
  std::uint64_t written = 0;
  if (progress_) progress_(0, total);
  for (const auto& piece : layout.pieces()) {
    const bool sent = piece.base64 ? sendBase64(piece.bytes, written, total) : sendData(piece.bytes, written, total);
    if (!sent) return abortTransaction(std::string(piece.failureReason));
  }
  if (!waitReply(250)) return abortTransaction(lastReason_);
  return {};
}

void SmtpConnection::setProgressCallback(ProgressCallback callback) {
  std::lock_guard lock(mutex_);
  progress_ = std::move(callback);
}

bool SmtpConnection::sendData(std::string_view bytes, std::uint64_t& written, std::uint64_t total) {
  if (!progress_) return sendText(bytes);
  // Slices small enough for a progress display to move smoothly, large
  // enough not to cost anything on the wire.
  constexpr std::size_t kSlice = 256 * 1024;
  do {
    const auto slice = bytes.substr(0, kSlice);
    if (!sendText(slice)) return false;
    bytes.remove_prefix(slice.size());
    written += slice.size();
    progress_(written, total);
  } while (!bytes.empty());
  return true;
}

bool SmtpConnection::sendBase64(std::string_view bytes, std::uint64_t& written, std::uint64_t total) {
  // Slices of whole lines (a multiple of 57 bytes), each encoded into the
  // same buffer and written at once: the file's base64 text is never whole.
  constexpr std::size_t kSliceBytes = 57 * 4096;
  std::string encoded;
  encoded.reserve(base64EncodedLength(kSliceBytes, true));
  Base64LineEncoder encoder(encoded);
  do {
    const auto slice = bytes.substr(0, kSliceBytes);
    bytes.remove_prefix(slice.size());
    encoded.clear();
    encoder.append(slice);
    if (bytes.empty()) encoder.finish();
    if (!sendText(encoded)) return false;
    written += encoded.size();
    if (progress_) progress_(written, total);
  } while (!bytes.empty());
  return true;
}

std::string SmtpConnection::abortTransaction(std::string reason) {
  const int code = reply_.code;
  // After a step whose reply never came the session is given up below, so
  // RSET's reply is not waited for: it would only add a second time-out.
  if (sendText("RSET\r\n") && code != -1) waitReply(0);
  // A step that got no reply (time-out, broken write) or an unanswered
  // RSET leaves the dialogue out of step: a late reply would be taken for
  // the next command's. The next send starts a new session instead.
  if (code == -1 || reply_.code == -1) dropChannel();
  reply_.code = code;
  lastReason_ = reason;
  return reason;
}

}  // namespace vusk::mail
