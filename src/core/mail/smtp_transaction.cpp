// One mail transaction: the envelope, the message data and the final dot.
#include "mail/smtp_transaction.h"

#include "mail/base64.h"
#include "mail/message_layout.h"

namespace vusk::mail {
namespace {

using WriteStep = SmtpOutcome::WriteStep;

class Transaction {
 public:
  Transaction(SmtpDialogue& dialogue, const ProgressCallback& progress) : dialogue_(dialogue), progress_(progress) {}

  SmtpOutcome run(const MailMessage& mail, const ServerCapabilities& capabilities) {
    const MessageLayout layout(mail);
    total_ = layout.totalBytes();
    // The size RFC 1870 means: the data with its line ends, without the
    // ".\r\n" that ends it.
    const std::uint64_t messageBytes = total_ - (sizeof ".\r\n" - 1);
    if (capabilities.sizeLimit && messageBytes > *capabilities.sizeLimit)
      return {.kind = SmtpOutcome::Kind::messageTooLarge,
              .messageBytes = messageBytes,
              .sizeLimit = *capabilities.sizeLimit};
    std::string mailFrom = "MAIL FROM:<" + mail.from.address + ">";
    if (capabilities.sizeDeclared) mailFrom += " SIZE=" + std::to_string(messageBytes);
    if (!dialogue_.send(mailFrom + "\r\n")) return SmtpOutcome::writeFailure(WriteStep::other);
    if (const auto& reply = dialogue_.waitReply(); !reply.isPositiveCompletion()) return abandon(reply.refusal());
    for (const auto* list : {&mail.toList, &mail.ccList, &mail.bccList}) {
      for (const auto& mailbox : *list) {
        if (!dialogue_.send("RCPT TO:<" + mailbox.address + ">\r\n"))
          return abandon(SmtpOutcome::writeFailure(WriteStep::other));
        if (const auto& reply = dialogue_.waitReply(); !reply.isPositiveCompletion())
          return abandon(reply.refusal());
      }
    }
    // The attachments may still have been read while the envelope went
    // out: all that follows DATA must be there whole, or none of it goes.
    for (const auto& attachment : mail.attachments)
      if (!attachment.contentReady()) return abandon(SmtpOutcome::of(SmtpOutcome::Kind::attachmentUnreadable));
    if (!dialogue_.send("DATA\r\n")) return abandon(SmtpOutcome::writeFailure(WriteStep::other));
    if (const auto& reply = dialogue_.waitReply(); reply.code != 354) return abandon(reply.refusal());

    if (progress_) progress_(0, total_);
    for (const auto& piece : layout.pieces()) {
      const bool sent = piece.attachment ? sendBase64(piece.attachment->bytes()) : sendData(piece.bytes);
      if (!sent) return abandon(SmtpOutcome::writeFailure(piece.step));
    }
    // Only now does the server look at the whole message, and a server that
    // scans a large one answers late: this wait has a limit of its own.
    if (const auto& reply = dialogue_.waitFinalReply(); !reply.isPositiveCompletion())
      return abandon(reply.refusal());
    return {};
  }

 private:
  // Ends a transaction that failed: RSET, and the dialogue dropped when it
  // is out of step (a late reply would be taken for the next command's).
  SmtpOutcome abandon(SmtpOutcome outcome) {
    // After a step whose reply never came the session is given up, so
    // RSET's reply is not waited for: it would only add a second time-out.
    const bool inStep = dialogue_.state() == SmtpDialogue::State::ready;
    if (dialogue_.send("RSET\r\n") && inStep) dialogue_.waitReply();
    if (dialogue_.state() != SmtpDialogue::State::ready) dialogue_.close();
    return outcome;
  }

  bool sendData(std::string_view bytes) {
    if (!progress_) return dialogue_.send(bytes);
    // Slices small enough for a progress display to move smoothly, large
    // enough not to cost anything on the wire.
    constexpr std::size_t kSlice = 256 * 1024;
    do {
      const auto slice = bytes.substr(0, kSlice);
      if (!dialogue_.send(slice)) return false;
      bytes.remove_prefix(slice.size());
      written_ += slice.size();
      progress_(written_, total_);
    } while (!bytes.empty());
    return true;
  }

  // The line-mode base64 of `bytes`, encoded slice by slice as it is
  // written: the file's base64 text is never whole.
  bool sendBase64(std::string_view bytes) {
    constexpr std::size_t kSliceBytes = 57 * 4096;  // whole lines
    std::string encoded;
    encoded.reserve(base64EncodedLength(kSliceBytes, true));
    Base64LineEncoder encoder(encoded);
    do {
      const auto slice = bytes.substr(0, kSliceBytes);
      bytes.remove_prefix(slice.size());
      encoded.clear();
      encoder.append(slice);
      if (bytes.empty()) encoder.finish();
      if (!dialogue_.send(encoded)) return false;
      written_ += encoded.size();
      if (progress_) progress_(written_, total_);
    } while (!bytes.empty());
    return true;
  }

  SmtpDialogue& dialogue_;
  const ProgressCallback& progress_;
  std::uint64_t written_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace

SmtpOutcome runTransaction(SmtpDialogue& dialogue, const MailMessage& message, const ProgressCallback& progress,
                           const ServerCapabilities& capabilities) {
  return Transaction(dialogue, progress).run(message, capabilities);
}

}  // namespace vusk::mail
