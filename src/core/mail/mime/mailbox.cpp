#include "mail/mime/mailbox.h"

#include "mail/mime/header_encoding.h"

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

// A word of a display name, or a run of blanks in it, longer than this
// cannot share a folded line with anything; such a name goes out as
// encoded words.
constexpr std::size_t kLongestPlainRun = 75;

// True when a run of blanks, or of anything but blanks, is longer than
// `longest`.
bool hasRunLongerThan(std::string_view text, std::size_t longest) {
  std::size_t run = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    run = at > 0 && (text[at] == ' ') == (text[at - 1] == ' ') ? run + 1 : 1;
    if (run > longest) return true;
  }
  return false;
}

// The text split into display name and address, untrimmed and unchecked;
// nothing when a "<" has no ">" after it.
struct MailboxParts {
  std::string_view displayName;
  std::string_view address;
};

std::optional<MailboxParts> splitMailbox(std::string_view text) {
  const auto open = text.find('<');
  if (open == std::string_view::npos) return MailboxParts{{}, text};
  const auto close = text.find('>');
  if (close == std::string_view::npos || close < open) return std::nullopt;
  return MailboxParts{text.substr(0, open), text.substr(open + 1, close - open - 1)};
}

}  // namespace

bool hasControlCharacter(std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return true;
  }
  return false;
}

std::optional<Mailbox> parseMailbox(std::string_view text) {
  if (hasControlCharacter(text)) return std::nullopt;
  const auto parts = splitMailbox(text);
  if (!parts) return std::nullopt;
  Mailbox mailbox{trimmed(parts->displayName), trimmed(parts->address)};
  if (!isAsciiText(mailbox.address) || mailbox.address.size() > kLongestAddress) return std::nullopt;
  return mailbox;
}

ReplyAddressFault replyAddressFault(std::string_view text) {
  if (text.find_first_of(",;") != std::string_view::npos) return ReplyAddressFault::list;
  if (hasControlCharacter(text)) return ReplyAddressFault::controlCharacter;
  const auto parts = splitMailbox(text);
  if (parts && trimmed(parts->address).size() > kLongestAddress) return ReplyAddressFault::tooLong;
  return ReplyAddressFault::none;
}

bool addAddressList(std::string_view text, std::vector<Mailbox>& list) {
  std::size_t start = 0;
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

void appendMailbox(HeaderField& field, const Mailbox& mailbox) {
  if (mailbox.displayName.empty()) {
    field.append(mailbox.address);
    return;
  }
  const std::string_view name = mailbox.displayName;
  if (isAsciiText(name) && !hasRunLongerThan(name, kLongestPlainRun)) {
    std::size_t start = 0;
    for (auto blank = name.find(' '); blank != std::string_view::npos; blank = name.find(' ', start)) {
      field.append(name.substr(start, blank - start));
      field.appendBlank();
      start = blank + 1;
    }
    field.append(name.substr(start));
  } else {
    // Encoded words, which can be folded between them, also for an ASCII
    // word (or gap) that no line could hold.
    // Each name under the label its own bytes need.
    const std::string_view charset = charsetOf(name);
    std::string words;
    encodeWords(words, name, encodedWordBudget(charset), true, charset);
    field.append(words);
  }
  field.appendBlank();
  field.append("<" + mailbox.address + ">");
}

std::string mailboxText(const Mailbox& mailbox) {
  HeaderField field("");
  appendMailbox(field, mailbox);
  return field.value();
}

}  // namespace vusk::mail
