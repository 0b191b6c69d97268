#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/mime/header_field.h"

namespace vusk::mail {

// One address with an optional display name; an empty address means unset.
struct Mailbox {
  std::string displayName;
  std::string address;

  bool isSet() const { return !address.empty(); }
  friend bool operator==(const Mailbox&, const Mailbox&) = default;
};

// The longest address SMTP carries: a path is at most 256 octets with its
// angle brackets.
inline constexpr std::size_t kLongestAddress = 254;

// Parses "address" or "display name <address>"; both parts are trimmed of
// white space. Fails (nullopt) when a "<" has no ">" after it, when the text
// holds a control character other than the tab (CR or LF could inject a
// header or a command, NUL cut it, the others would go raw into a header),
// when the address is not plain ASCII (no SMTPUTF8 is negotiated), or when
// it is longer than kLongestAddress (no server takes it, and no header line
// could be folded around it).
std::optional<Mailbox> parseMailbox(std::string_view text);

// True when `text` holds a control character: a byte below 0x20 but the
// tab, or DEL. None belongs in an address, a header text or a setting.
bool hasControlCharacter(std::string_view text);

// What keeps a typed reply address from being the one address of a
// Reply-To line, found before anything is sent. Other faults (a "<" without
// ">", an address that is not ASCII) are parseMailbox's.
enum class ReplyAddressFault {
  none,
  list,              // "," or ";": more than one address
  controlCharacter,  // a byte below 0x20 but the tab, or DEL
  tooLong,           // the address is longer than kLongestAddress
};
ReplyAddressFault replyAddressFault(std::string_view text);

// Splits `text` at every "," and ";" and appends each non-empty mailbox to
// `list` in order, repeats included. Returns false at the first malformed
// piece; the pieces before it stay appended.
bool addAddressList(std::string_view text, std::vector<Mailbox>& list);

// Appends the mailbox as a header writes it: the bare address, or
// "name <address>" with the name as encoded words when it is not ASCII (or
// holds a word or a run of blanks too long for a line), and a foldable blank
// between the words of a name and before "<".
void appendMailbox(HeaderField& field, const Mailbox& mailbox);

// The mailbox as appendMailbox writes it, unfolded.
std::string mailboxText(const Mailbox& mailbox);

}  // namespace vusk::mail
