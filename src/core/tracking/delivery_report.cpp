// What a message that came back says: a delivery status notice, a bounce
// in words, or something else.
#include "tracking/delivery_report.h"

#include <array>

#include "text/text_codec.h"
#include "text/ascii.h"
#include "tracking/received_message.h"

namespace vusk::tracking {
namespace {

// What is kept of a message's text, the quoted original included.
constexpr std::size_t kMaxText = 512 * 1024;

// Strips only spaces and tabs from both ends; a carriage return left by a CRLF line stays.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Only the text's first prefix.size() bytes are lowered, and they are compared to prefix as given,
// so every prefix passed in must already be lower case.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text::lowerAscii(text.substr(0, prefix.size())) == prefix;
}

// An xtext value (RFC 3461, 4) decoded: "+" and two hex digits stand for a byte.
std::string fromXtext(std::string_view text) {
  // Decodes left to right in one pass: "a+41b" gives "aAb", since 4 and 1 make 4*16+1 = 65. A '+'
  // without two hex digits after it, as at the end of "x+4", is kept as it stands.
  std::string value;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto hex = [](char c) {
      return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    if (text[i] == '+' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      value += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      value += text[i];
    }
  }
  return value;
}

// "rfc822; a@b" → "a@b" (lower case); other address types as written.
std::string recipientAddress(std::string_view value) {
  const auto semicolon = value.find(';');
  std::string_view address = semicolon == std::string_view::npos ? value : value.substr(semicolon + 1);
  address = trimmed(address);
  if (address.size() >= 2 && address.front() == '<' && address.back() == '>')
    address = address.substr(1, address.size() - 2);
  return text::lowerAscii(fromXtext(address));
}

// "smtp; 550 5.1.1 ..." → "550 5.1.1 ...".
std::string diagnosticText(std::string_view value) {
  const auto semicolon = value.find(';');
  return std::string(trimmed(semicolon == std::string_view::npos ? value : value.substr(semicolon + 1)));
}

// Groups are read in order until the body runs out or 256 recipients are kept, which bounds the
// list whatever the part holds. A group with neither Final-Recipient nor Action adds nothing, and
// a missing Original-Recipient stays empty.
void readStatusFields(const MimeEntity& part, DeliveryReport& report) {
  // The per-message group, then one group per recipient.
  auto [perMessage, rest] = readHeaderBlock(part.body);
  report.envelopeId = fromXtext(trimmed(perMessage.value("Original-Envelope-Id")));
  while (!rest.empty() && report.recipients.size() < 256) {
    // Blank lines between groups.
    while (!rest.empty() && (rest.front() == '\r' || rest.front() == '\n')) rest.remove_prefix(1);
    if (rest.empty()) break;
    auto [group, after] = readHeaderBlock(rest);
    rest = after;
    const std::string_view finalRecipient = group.value("Final-Recipient");
    const std::string_view action = group.value("Action");
    if (finalRecipient.empty() && action.empty()) continue;
    const std::string_view original = group.value("Original-Recipient");
    report.recipients.push_back({original.empty() ? std::string() : recipientAddress(original),
                                 recipientAddress(finalRecipient), text::lowerAscii(trimmed(action)),
                                 std::string(trimmed(group.value("Status"))),
                                 diagnosticText(group.value("Diagnostic-Code"))});
  }
}

// Adds at most what keeps text under kMaxText, then a newline, so the text can end one byte past
// the cap. At 524287 bytes, a ten-byte piece adds one byte and the newline, giving 524289; after
// that nothing more is added.
void append(std::string& text, std::string_view more) {
  if (text.size() >= kMaxText) return;
  text.append(more.substr(0, kMaxText - text.size()));
  text += '\n';
}

// These types carry a returned message or only its headers; walk takes their Message-ID and treats
// later text as quoted.
bool isReturnedMessage(const ContentType& type) {
  return type.is("message", "rfc822") || type.is("text", "rfc822-headers") || type.is("message", "global") ||
         type.is("message", "global-headers");
}

bool isStatusPart(const ContentType& type) {
  return type.is("message", "delivery-status") || type.is("message", "global-delivery-status");
}

// A line where a bounce in words begins to quote the returned message.
bool beginsQuotedHeader(std::string_view line) {
  // The field names are all lower case because startsWithIgnoringCase lowers only the line.
  // Leading blanks are trimmed first, so an indented quote counts too.
  static constexpr std::array kFields{"received:", "return-path:", "message-id:", "from:", "to:", "subject:",
                                      "date:", "mime-version:", "content-type:"};
  for (const char* field : kFields)
    if (startsWithIgnoringCase(trimmed(line), field)) return true;
  return false;
}

// The words of a bounce before it quotes the returned message.
std::string beforeQuotedHeader(std::string_view text) {
  // Cuts at the start of the first line that looks like a quoted header, or keeps all of the text
  // when no line does: "Sorry.\nFrom: x\n" gives "Sorry.\n".
  std::size_t at = 0;
  while (at < text.size()) {
    const auto end = text.find('\n', at);
    const std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (beginsQuotedHeader(line)) return std::string(text.substr(0, at));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return std::string(text);
}

// The checks run in order. A status part is parsed and ends the branch, a returned message gives
// its Message-ID, a multipart recurses, and only text leaves reach the end. quoted is shared by
// the whole walk, so once a quote is met, later text parts go to wholeText alone.
void walk(const MimeEntity& entity, DeliveryReport& report, bool& quoted) {
  if (isStatusPart(entity.contentType)) {
    report.kind = DeliveryReport::Kind::deliveryStatus;
    readStatusFields(entity, report);
    append(report.wholeText, entity.body);
    return;
  }
  if (isReturnedMessage(entity.contentType)) {
    const auto [header, body] = readHeaderBlock(entity.body);
    // The first returned message keeps its Message-ID; later ones are still appended.
    if (report.returnedMessageId.empty()) {
      const auto ids = messageIdsIn(header.value("Message-ID"));
      if (!ids.empty()) report.returnedMessageId = ids.front();
    }
    append(report.wholeText, entity.body);
    quoted = true;
    return;
  }
  if (!entity.parts.empty()) {
    for (const auto& part : entity.parts) walk(part, report, quoted);
    return;
  }
  if (entity.contentType.type != "text") return;
  append(report.wholeText, entity.body);
  if (!quoted) {
    const std::string words = beforeQuotedHeader(entity.body);
    append(report.noticeText, words);
    // A shorter result means a quoted header cut the text.
    if (words.size() < entity.body.size()) quoted = true;
  }
}

// The local part is everything before the first '@', or the whole value when there is none. It is
// compared exactly, which works because addressIn lowers the address.
bool fromMailSystem(std::string_view address) {
  const std::string_view local = address.substr(0, address.find('@'));
  return local == "mailer-daemon" || local == "postmaster" || local == "mail-daemon" || local == "mailerdaemon";
}

// The tests are substring searches on the lowered subject, so "undeliver" also catches any word
// that continues it.
bool titledAsBounce(const std::string& subject) {
  const std::string lower = text::lowerAscii(subject);
  static constexpr std::array kWords{"undeliver", "delivery status notification", "returned mail",
                                     "delivery failure", "failure notice", "mail delivery failed",
                                     "delivery has failed", "non remis", "nicht zustellbar"};
  for (const char* word : kWords)
    if (lower.find(word) != std::string::npos) return true;
  // Chinese providers title their bounces 退信 ("returned letter").
  static const std::string kReturnedLetter = text::toGb18030("退信");
  // This is compared on the decoded subject, and the word is converted to GB18030 once, on first
  // use.
  return subject.find(kReturnedLetter) != std::string::npos;
}

// Any of these marks the message as sent by a machine: an Auto-Submitted value other than "no",
// one of three Precedence values, or a non-empty X-Autoreply or X-Autorespond.
bool sentByMachine(const HeaderBlock& header) {
  const std::string autoSubmitted = text::lowerAscii(trimmed(header.value("Auto-Submitted")));
  if (!autoSubmitted.empty() && autoSubmitted != "no") return true;
  const std::string precedence = text::lowerAscii(trimmed(header.value("Precedence")));
  if (precedence == "auto_reply" || precedence == "bulk" || precedence == "junk") return true;
  return !header.value("X-Autoreply").empty() || !header.value("X-Autorespond").empty();
}

}  // namespace

// Each '<' pairs with the next '>'. The scan stops at a '<' without a match or after 64 IDs, and
// empty brackets add nothing: "<a@x> <> <b@y>" gives a@x and b@y.
std::vector<std::string> messageIdsIn(std::string_view value) {
  std::vector<std::string> ids;
  std::size_t at = 0;
  while (ids.size() < 64) {
    const auto open = value.find('<', at);
    if (open == std::string_view::npos) break;
    const auto close = value.find('>', open + 1);
    if (close == std::string_view::npos) break;
    const std::string_view id = trimmed(value.substr(open + 1, close - open - 1));
    if (!id.empty()) ids.emplace_back(id);
    at = close + 1;
  }
  return ids;
}

// The last '<' wins, so "Ann <a@x> <B@Y>" gives b@y, and a missing '>' takes the rest of the
// value. Without brackets, a '(' ends the address. A result with no '@', or with a blank or a
// quote, counts as none: "Ann Lee" gives empty.
std::string addressIn(std::string_view value) {
  std::string_view address = value;
  if (const auto open = value.rfind('<'); open != std::string_view::npos) {
    const auto close = value.find('>', open);
    address = value.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
  } else if (const auto comment = value.find('('); comment != std::string_view::npos) {
    address = value.substr(0, comment);
  }
  address = trimmed(address);
  if (address.find('@') == std::string_view::npos || address.find_first_of(" \t\"") != std::string_view::npos)
    return {};
  return text::lowerAscii(address);
}

DeliveryReport readDeliveryReport(std::string_view bytes) {
  const MimeEntity message = readReceivedMessage(bytes);
  DeliveryReport report;
  report.fromAddress = addressIn(message.header.value("From"));
  report.subject = decodeHeaderText(message.header.value("Subject"));
  report.referencedIds = messageIdsIn(message.header.value("In-Reply-To"));
  // In-Reply-To's IDs come first, then those of References, with duplicates kept.
  for (auto& id : messageIdsIn(message.header.value("References"))) report.referencedIds.push_back(std::move(id));
  report.automatic = sentByMachine(message.header);
  bool quoted = false;
  walk(message, report, quoted);
  // These fallback tests run only when no status part was found. A multipart/report without one
  // still counts as a bounce in words.
  if (report.kind == DeliveryReport::Kind::other &&
      (fromMailSystem(report.fromAddress) || titledAsBounce(report.subject) ||
       message.contentType.is("multipart", "report")))
    report.kind = DeliveryReport::Kind::bounceText;
  return report;
}

}  // namespace vusk::tracking
