/*
 * Parses typed mailboxes and address lists into Mailbox values, and writes a Mailbox back as
 * header text, encoding its display name through encodeHeaderText.
 */
#include "mail/mailbox.h"

#include "mail/header_encoding.h"

namespace vusk::mail {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

std::optional<Mailbox> parseMailbox(std::string_view text) {
  // CR, LF or NUL anywhere rejects the whole text, so a mailbox can never end a header line early.
  if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return std::nullopt;
  Mailbox mailbox;
  const auto open = text.find('<');
  if (open == std::string_view::npos) {
    mailbox.address = trimmed(text);
  } else {
    const auto close = text.find('>');
    if (close == std::string_view::npos || close < open) return std::nullopt;
    mailbox.displayName = trimmed(text.substr(0, open));
    mailbox.address = trimmed(text.substr(open + 1, close - open - 1));
  }
  // Only the address must be ASCII. A non-ASCII display name is allowed because mailboxText
  // encodes it.
  if (!isAsciiText(mailbox.address)) return std::nullopt;
  return mailbox;
}

bool addAddressList(std::string_view text, std::vector<Mailbox>& list) {
  std::size_t start = 0;
  // Splits on ',' or ';'. The <= test also parses the empty piece after a trailing separator, and
  // mailboxes that are not set are skipped. At the first bad piece it returns false, leaving the
  // earlier pieces already appended.
  while (start <= text.size()) {
    auto end = text.find_first_of(",;", start);
    if (end == std::string_view::npos) end = text.size();
    const auto mailbox = parseMailbox(text.substr(start, end - start));
    if (!mailbox) return false;
    if (mailbox->isSet()) list.push_back(*mailbox);
    start = end + 1;
  }
  return true;
}

std::string mailboxText(const Mailbox& mailbox, std::string_view charset) {
  if (mailbox.displayName.empty()) return mailbox.address;
  return encodeHeaderText(mailbox.displayName, charset) + " <" + mailbox.address + ">";
}

}  // namespace vusk::mail
