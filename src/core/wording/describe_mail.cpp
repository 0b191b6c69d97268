// The transport's outcomes in the system's words.
#include "mail/reason_texts.h"
#include "wording/describe.h"

namespace vusk::wording {
namespace {

std::string withHost(std::string_view pattern, const std::string& host) {
  std::string text(pattern);
  if (const auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, host);
  return text;
}

std::string_view writeFailureText(mail::SmtpOutcome::WriteStep step) {
  using Step = mail::SmtpOutcome::WriteStep;
  switch (step) {
    case Step::header:
      return mail::reasons::kSendHeaderFailed;
    case Step::body:
      return mail::reasons::kSendBodyFailed;
    case Step::attachment:
      return mail::reasons::kSendAttachmentFailed;
    case Step::other:
      break;
  }
  return mail::reasons::kSendDataFailed;
}

// Bytes as decimal megabytes with one digit after the point, as "27.4".
std::string megabytes(std::uint64_t bytes) {
  const std::uint64_t tenths = (bytes + 50'000) / 100'000;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace

std::string visibleText(std::string_view text) {
  // GBK's second bytes are never below 0x40 or 0x7F, so a byte-wise look
  // finds every control character and splits no Chinese one.
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      shown += c;
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xf];
    }
  }
  return shown;
}

std::string describe(const mail::SmtpOutcome& outcome) {
  namespace reasons = mail::reasons;
  using Kind = mail::SmtpOutcome::Kind;
  switch (outcome.kind) {
    case Kind::done:
      return {};
    case Kind::notConnected:
      return std::string(reasons::kNotConnected);
    case Kind::noRecipient:
      return std::string(reasons::kNoRecipient);
    case Kind::badRecipientAddress:
      return std::string(reasons::kBadRecipientAddress);
    case Kind::badSenderAddress:
      return std::string(reasons::kBadSenderAddress);
    case Kind::badReplyAddress:
      return std::string(reasons::kBadReplyAddress);
    case Kind::socketFailed:
      return std::string(reasons::kCreateSocketFailed);
    case Kind::connectFailed:
      return withHost(reasons::kConnectServerFailed, outcome.host);
    case Kind::secureChannelFailed:
      return withHost(reasons::kSecureChannelFailed, outcome.host);
    case Kind::loginRefused: {
      // The server's own words say why: a wrong password, a locked account,
      // a mechanism it will not take over this channel.
      std::string text = withHost(reasons::kLoginServerFailed, outcome.host);
      if (outcome.replyCode != 0) text += " " + std::to_string(outcome.replyCode);
      if (!outcome.text.empty()) text += " " + visibleText(outcome.text);
      return text;
    }
    case Kind::writeFailed:
      return std::string(writeFailureText(outcome.step));
    case Kind::replyTimedOut:
      return std::string(reasons::kReceiveTimeout);
    case Kind::networkError:
      return std::string(reasons::kNetworkError);
    case Kind::serverRefused:
      // The server's own words, or a fixed text when it gave none.
      return outcome.text.empty() ? std::string(reasons::kServerReturnedFailure) : visibleText(outcome.text);
    case Kind::replyUnreadable:
      return std::string(reasons::kUnreadableReply);
    case Kind::attachmentUnreadable:
      return std::string(reasons::kAttachmentUnreadable);
    case Kind::replyBeforeDataEnd:
      return std::string(reasons::kReplyBeforeDataEnd);
    case Kind::finalReplyUnknown:
      return std::string(reasons::kFinalReplyUnknown);
    case Kind::messageTooLarge: {
      std::string text(reasons::kMessageTooLarge);
      text.replace(text.find("%1"), 2, megabytes(outcome.messageBytes));
      text.replace(text.find("%2"), 2, megabytes(outcome.sizeLimit));
      return text;
    }
  }
  return std::string(reasons::kNetworkError);
}

}  // namespace vusk::wording
