#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mail/imap/imap_response.h"

namespace vusk::mail::imap {

// Reads the values of one response's text in order: atoms, numbers,
// strings (quoted or literal), NIL and parenthesised lists. Every read
// either takes a whole value and moves on, or takes nothing and returns
// nothing. Nesting is followed by counting, never by recursion, so a
// server's thousand open parentheses cost nothing but time.
class ImapTokens {
 public:
  explicit ImapTokens(const ImapResponse& response, std::size_t from = 0);

  bool atEnd() const { return position_ >= text_.size(); }
  // Skips one or more blanks; false when none stands here.
  bool blank();
  // Takes `c` ("(", ")") when it stands here.
  bool take(char c);

  // An atom, a flag ("\Seen") or a fetch item's name with its section and
  // partial ("BODY[]<0>", "BODY[HEADER.FIELDS (SUBJECT)]"): every byte up
  // to a blank, a parenthesis or a quote, a bracketed section included.
  std::optional<std::string_view> atom();
  // A number of up to 20 digits that fits 64 bits.
  std::optional<std::uint64_t> number();
  // A quoted string or a literal.
  std::optional<std::string> string();
  // A string, or NIL (an empty optional inside).
  std::optional<std::optional<std::string>> nstring();
  // Any one value, lists with all they hold.
  bool skipValue();

  // The text from here to the end, untouched.
  std::string_view rest() const;

 private:
  const ImapResponse::Literal* literalHere() const;

  const std::string& text_;
  const std::vector<ImapResponse::Literal>& literals_;
  std::size_t position_;
  std::size_t nextLiteral_ = 0;
};

// True when `a` and `b` are the same ASCII text but for letter case.
bool sameWord(std::string_view a, std::string_view b);

}  // namespace vusk::mail::imap
