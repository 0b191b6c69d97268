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
  // The text is GB18030 (GBK for every GBK character). Walked character by
  // character, so that no byte of a Chinese character is taken for a
  // control: what a terminal or a message box would act on, or could not
  // show, is written out instead. The C0 controls and DEL are ASCII bytes;
  // the C1 controls (U+0080 to U+009F, among them CSI and OSC) are
  // GB18030's first four-byte codes; a byte that opens no valid character
  // stands alone.
  static constexpr char kHex[] = "0123456789abcdef";
  auto escapedByte = [](std::string& shown, unsigned char byte) {
    shown += "\\x";
    shown += kHex[byte >> 4];
    shown += kHex[byte & 0xf];
  };
  auto at = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0; };
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char byte = at(i);
    if (byte < 0x80) {
      if (byte >= 0x20 && byte != 0x7f)
        shown += static_cast<char>(byte);
      else if (byte == '\r')
        shown += "\\r";
      else if (byte == '\n')
        shown += "\\n";
      else if (byte == '\t')
        shown += "\\t";
      else
        escapedByte(shown, byte);
      ++i;
      continue;
    }
    const bool lead = byte >= 0x81 && byte <= 0xfe;
    const unsigned char second = at(i + 1);
    if (lead && ((second >= 0x40 && second <= 0x7e) || (second >= 0x80 && second <= 0xfe))) {
      shown.append(text.substr(i, 2));
      i += 2;
      continue;
    }
    if (lead && second >= 0x30 && second <= 0x39 && at(i + 2) >= 0x81 && at(i + 2) <= 0xfe && at(i + 3) >= 0x30 &&
        at(i + 3) <= 0x39) {
      // The four-byte codes count up from U+0080: the first 32 are the C1
      // controls.
      const unsigned index = (byte - 0x81u) * 12600u + (second - 0x30u) * 1260u + (at(i + 2) - 0x81u) * 10u +
                             (at(i + 3) - 0x30u);
      if (index < 0x20) {
        shown += "\\u00";
        shown += kHex[(0x80 + index) >> 4];
        shown += kHex[(0x80 + index) & 0xf];
      } else {
        shown.append(text.substr(i, 4));
      }
      i += 4;
      continue;
    }
    escapedByte(shown, byte);
    ++i;
  }
  return shown;
}

namespace {

std::string_view describeKeyring(mail::KeyringProblem problem) {
  switch (problem) {
    case mail::KeyringProblem::noSession:
      return mail::reasons::kKeyringNoSession;
    case mail::KeyringProblem::noService:
      return mail::reasons::kKeyringNoService;
    case mail::KeyringProblem::failed:
      break;
  }
  return mail::reasons::kKeyringFailed;
}

std::string withNumber(std::string_view text, int number) {
  std::string result(text);
  result.replace(result.find("%1"), 2, std::to_string(number));
  return result;
}

// Why the request failed, in words; libcurl's own after it, made visible.
std::string describeTokenRequest(const mail::TokenFault& fault) {
  namespace reasons = mail::reasons;
  using Kind = mail::TokenFault::Kind;
  std::string text;
  switch (fault.kind) {
    case Kind::couldNotConnect:
      text = reasons::kTokenCouldNotConnect;
      break;
    case Kind::untrusted:
      text = reasons::kTokenUntrusted;
      break;
    case Kind::timedOut:
      text = reasons::kTokenTimedOut;
      break;
    case Kind::stopped:
      return std::string(reasons::kTokenStopped);
    case Kind::httpStatus:
      text = withNumber(reasons::kTokenHttpStatus, fault.httpStatus);
      break;
    case Kind::unreadableAnswer:
      text = reasons::kTokenUnreadableAnswer;
      break;
    case Kind::refused:
    case Kind::accessDenied:
    case Kind::expired:
    case Kind::failed:
      text = reasons::kTokenFailed;
      break;
  }
  if (!fault.detail.empty()) text += " (" + visibleText(fault.detail) + ")";
  return text;
}

// The provider's refusal: what it means where the protocol names it, then
// the provider's own error code and words, made visible.
std::string describeTokenRefusal(const mail::TokenFault& fault) {
  namespace reasons = mail::reasons;
  std::string text(reasons::kTokenRefused);
  if (fault.kind == mail::TokenFault::Kind::accessDenied) text += std::string(reasons::kTokenAccessDenied) + " ";
  if (fault.kind == mail::TokenFault::Kind::expired) text += std::string(reasons::kTokenExpired) + " ";
  text += visibleText(fault.error);
  if (!fault.description.empty()) text += " (" + visibleText(fault.description) + ")";
  return text;
}

}  // namespace

std::string describe(const mail::SecretFault& fault) {
  namespace reasons = mail::reasons;
  using Kind = mail::SecretFault::Kind;
  switch (fault.kind) {
    case Kind::notStarted:
      return std::string(reasons::kPasswordCommandNotStarted);
    case Kind::failed: {
      std::string text(reasons::kPasswordCommandFailed);
      text.replace(text.find("%1"), 2, std::to_string(fault.exitStatus));
      return text;
    }
    case Kind::noOutput:
      return std::string(reasons::kPasswordCommandNoOutput);
    case Kind::unusable:
      return std::string(reasons::kPasswordCommandUnusable);
    case Kind::timedOut:
      return std::string(reasons::kPasswordCommandTimedOut);
    case Kind::stopped:
      return std::string(reasons::kPasswordCommandStopped);
    case Kind::notInKeyring:
      return std::string(reasons::kNotInKeyring);
    case Kind::keyringUnavailable:
      return std::string(reasons::kKeyringUnavailable) + std::string(describeKeyring(fault.keyringProblem));
    case Kind::noRefreshToken:
      return std::string(reasons::kNoRefreshToken);
    case Kind::tokenRefused:
      return describeTokenRefusal(fault.token);
    case Kind::tokenRequestFailed:
      return std::string(reasons::kTokenRequestFailed) + describeTokenRequest(fault.token);
  }
  return std::string(reasons::kPasswordCommandFailed);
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
    case Kind::mechanismNotOffered:
      return withHost(reasons::kMechanismNotOffered, outcome.host) + " " + visibleText(outcome.text);
    case Kind::secretUnavailable:
      return withHost(reasons::kSecretUnavailable, outcome.host) + describe(outcome.secretFault);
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
