// One mail transaction: the envelope, the message data and the final dot.
#include "mail/smtp/smtp_transaction.h"

#include <algorithm>
#include <optional>
#include <string>

#include "mail/mime/base64.h"
#include "mail/mime/message_layout.h"

namespace vusk::mail {
namespace {

using WriteStep = SmtpOutcome::WriteStep;

// A value of a DSN parameter (RFC 3461, 4): printable ASCII but "+" and
// "=", which are written as "+" and two upper-case hex digits, as is
// every other byte.
std::string xtext(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(value.size());
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 33 && byte <= 126 && byte != '+' && byte != '=') {
      text += c;
    } else {
      text += '+';
      text += kHex[byte >> 4];
      text += kHex[byte & 0x0F];
    }
  }
  return text;
}

class Transaction {
 public:
  Transaction(SmtpDialogue& dialogue, const ProgressCallback& progress) : dialogue_(dialogue), progress_(progress) {}

  SmtpOutcome run(const MailMessage& mail, const ServerCapabilities& capabilities) {
    const MessageLayout layout(mail);
    total_ = layout.totalBytes();
    const std::uint64_t messageBytes = layout.messageBytes();
    if (capabilities.sizeLimit && messageBytes > *capabilities.sizeLimit)
      return {.kind = SmtpOutcome::Kind::messageTooLarge,
              .messageBytes = messageBytes,
              .sizeLimit = *capabilities.sizeLimit};
    std::string mailFrom = "MAIL FROM:<" + mail.from.address + ">";
    if (capabilities.sizeDeclared) mailFrom += " SIZE=" + std::to_string(messageBytes);
    const bool askNotices = capabilities.deliveryNotices && !mail.messageId.empty();
    // The notices return the headers only (never the sample), and name the
    // mail by its Message-ID, which is what the watch of the account's
    // mailbox looks for.
    if (askNotices) mailFrom += " RET=HDRS ENVID=" + xtext(mail.messageId);
    if (!dialogue_.send(mailFrom + "\r\n")) return SmtpOutcome::writeFailure(WriteStep::other);
    if (const auto& reply = dialogue_.waitReply(); !reply.isPositiveCompletion()) return abandon(reply.refusal());
    for (const auto* list : {&mail.toList, &mail.ccList, &mail.bccList}) {
      for (const auto& mailbox : *list) {
        std::string rcptTo = "RCPT TO:<" + mailbox.address + ">";
        if (askNotices) rcptTo += " NOTIFY=SUCCESS,FAILURE,DELAY ORCPT=rfc822;" + xtext(mailbox.address);
        if (!dialogue_.send(rcptTo + "\r\n"))
          return abandon(SmtpOutcome::writeFailure(WriteStep::other));
        if (const auto& reply = dialogue_.waitReply(); !reply.isPositiveCompletion())
          return abandon(reply.refusal());
      }
    }
    // The attachments may still be being read. One whose read has failed
    // already keeps the whole message back; the others are written as
    // their reads go on, and checked before the message ends.
    for (const auto& attachment : mail.attachments)
      if (attachment.readFailedSoFar()) return abandon(SmtpOutcome::of(SmtpOutcome::Kind::attachmentUnreadable));
    if (!dialogue_.send("DATA\r\n")) return abandon(SmtpOutcome::writeFailure(WriteStep::other));
    if (const auto& reply = dialogue_.waitReply(); reply.code != 354) return abandon(reply.refusal());

    if (progress_) progress_(0, total_);
    const auto& pieces = layout.pieces();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const auto& piece = pieces[i];
      // The answer to the data is the first reply after its final dot; what
      // the server said before it is out of step, never that answer.
      if (i + 1 == pieces.size())
        if (const auto early = spokeBeforeDataEnd()) return *early;
      if (!piece.attachment) {
        if (!sendData(piece.bytes)) return abandon(SmtpOutcome::writeFailure(piece.step));
      } else if (const auto broken = sendAttachment(*piece.attachment)) {
        return *broken;
      }
    }
    // Only now does the server look at the whole message, and a server that
    // scans a large one answers late: this wait has a limit of its own.
    const auto& reply = dialogue_.waitFinalReply();
    if (reply.isPositiveCompletion()) return {};
    if (reply.complete()) return abandon(reply.refusal());
    // The data has ended: whether the server took it cannot be known.
    dialogue_.close();
    return SmtpOutcome{.kind = SmtpOutcome::Kind::finalReplyUnknown, .text = reply.reason};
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

  // The line-mode base64 of the attachment's bytes, encoded slice by slice
  // as it is written, each slice once its read has it: the file's base64
  // text is never whole, and a file still being read goes out behind its
  // read. The message may end only once the read has ended whole; a read
  // that fails leaves the data unended (breakOffData). Nothing when all of
  // it went out.
  std::optional<SmtpOutcome> sendAttachment(const MailAttachment& attachment) {
    constexpr std::size_t kSliceBytes = 57 * 4096;  // whole lines
    std::string encoded;
    encoded.reserve(base64EncodedLength(kSliceBytes, true));
    Base64LineEncoder encoder(encoded);
    const std::uint64_t size = attachment.size();
    std::uint64_t taken = 0;
    do {
      const auto slice = static_cast<std::size_t>(std::min<std::uint64_t>(kSliceBytes, size - taken));
      const auto bytes = attachment.firstBytes(static_cast<std::size_t>(taken) + slice);
      if (!bytes) return breakOffData();
      encoded.clear();
      encoder.append(bytes->substr(static_cast<std::size_t>(taken)));
      taken += slice;
      if (taken == size) encoder.finish();
      if (!dialogue_.send(encoded)) return abandon(SmtpOutcome::writeFailure(WriteStep::attachment));
      written_ += encoded.size();
      if (progress_) progress_(written_, total_);
    } while (taken < size);
    if (attachment.readFailed()) return breakOffData();
    return std::nullopt;
  }

  // Before the final dot: a server that has said anything since 354 (a 250
  // sent at once, a refusal in the middle of the data) is out of step. The
  // connection is closed without the dot, so the server takes nothing; a
  // refusal keeps its words.
  std::optional<SmtpOutcome> spokeBeforeDataEnd() {
    if (!dialogue_.serverSpokeOrClosed()) return std::nullopt;
    const auto& reply = dialogue_.waitReply();
    SmtpOutcome outcome = reply.isPositiveCompletion() ? SmtpOutcome::of(SmtpOutcome::Kind::replyBeforeDataEnd)
                                                       : reply.refusal();
    dialogue_.close();
    return outcome;
  }

  // Ends a transaction whose data has begun with bytes of a file that was
  // not read whole. Only the final dot ends the data, and RSET would be
  // taken as part of it: the connection is closed instead. A server takes
  // a message only at its end of data (RFC 5321, 4.1.1.4), so it is left
  // none; the next send opens a new session.
  SmtpOutcome breakOffData() {
    dialogue_.close();
    return SmtpOutcome::of(SmtpOutcome::Kind::attachmentUnreadable);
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
