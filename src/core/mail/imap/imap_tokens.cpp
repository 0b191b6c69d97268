/*
 * Reads values from one response's text, in order, with a cursor (`position_`) that each read
 * either moves past one whole value or leaves where it was. Literal bytes are kept apart from the
 * text, and only a marker such as "{n}" stands in their place. `nextLiteral_` is the first literal
 * whose marker lies at or after the cursor, so `literalHere` can tell when the cursor sits on one.
 * `atom`, `string` and `nstring` keep that index in step with the cursor, and `skipValue` combines
 * `take`, `string` and `atom` to pass over nested lists by counting their depth.
 */
#include "mail/imap/imap_tokens.h"

#include "text/ascii.h"

namespace vusk::mail::imap {
namespace {

bool endsAtom(char c) {
  return c == ' ' || c == '(' || c == ')' || c == '"' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

}  // namespace

bool sameWord(std::string_view a, std::string_view b) { return text::equalsIgnoringAsciiCase(a, b); }

// Passes over the literals whose markers lie before `from`, so a reader that starts partway
// through the text sees only the literals ahead of it.
ImapTokens::ImapTokens(const ImapResponse& response, std::size_t from)
    : text_(response.text), literals_(response.literals), position_(from) {
  while (nextLiteral_ < literals_.size() && literals_[nextLiteral_].at < position_) ++nextLiteral_;
}

const ImapResponse::Literal* ImapTokens::literalHere() const {
  if (nextLiteral_ < literals_.size() && literals_[nextLiteral_].at == position_) return &literals_[nextLiteral_];
  return nullptr;
}

bool ImapTokens::blank() {
  const std::size_t start = position_;
  while (position_ < text_.size() && text_[position_] == ' ') ++position_;
  return position_ > start;
}

bool ImapTokens::take(char c) {
  if (position_ >= text_.size() || text_[position_] != c) return false;
  ++position_;
  return true;
}

std::optional<std::string_view> ImapTokens::atom() {
  // At a literal's marker, nothing is taken here, so that `string()` takes the literal instead.
  if (literalHere()) return std::nullopt;
  const std::size_t start = position_;
  std::size_t at = position_;
  // Brackets may hold blanks, parentheses and quoted names (a section's
  // header field list): the atom goes on to their close.
  int brackets = 0;
  bool quoted = false;
  // Example: for "BODY[HEADER.FIELDS (SUBJECT)]<0> x", the blank and the parentheses inside the
  // brackets do not end the atom, and it ends at the blank after "<0>".
  while (at < text_.size()) {
    const char c = text_[at];
    if (quoted) {
      if (c == '\\' && at + 1 < text_.size())
        ++at;
      else if (c == '"')
        quoted = false;
    } else if (c == '[') {
      ++brackets;
    } else if (c == ']' && brackets > 0) {
      --brackets;
    } else if (brackets > 0 && c == '"') {
      quoted = true;
    } else if (brackets == 0 && endsAtom(c)) {
      break;
    }
    ++at;
  }
  // An empty atom, an unclosed bracket or an unclosed quote takes nothing, and the cursor stays
  // where it was.
  if (at == start || brackets > 0 || quoted) return std::nullopt;
  position_ = at;
  while (nextLiteral_ < literals_.size() && literals_[nextLiteral_].at < position_) ++nextLiteral_;
  return std::string_view(text_).substr(start, at - start);
}

std::optional<std::uint64_t> ImapTokens::number() {
  std::size_t at = position_;
  std::uint64_t value = 0;
  // The limit of 20 digits stops the loop, and a 21st digit then fails the check after the loop.
  while (at < text_.size() && text_[at] >= '0' && text_[at] <= '9' && at - position_ < 20) {
    const std::uint64_t digit = static_cast<std::uint64_t>(text_[at] - '0');
    // This keeps value * 10 + digit within 64 bits. Example: for "18446744073709551616", at the
    // last digit the value is 1844674407370955161, which is more than (UINT64_MAX - 6) / 10 =
    // 1844674407370955160, so nothing is returned.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
    ++at;
  }
  // Digits followed by anything but an atom's end (as in "12abc") are not a number.
  if (at == position_ || (at < text_.size() && !endsAtom(text_[at]))) return std::nullopt;
  position_ = at;
  return value;
}

std::optional<std::string> ImapTokens::string() {
  if (const auto* literal = literalHere()) {
    // Its marker: "{n}" or "~{n}", up to the "}".
    const std::size_t close = text_.find('}', position_);
    if (close == std::string::npos) return std::nullopt;
    position_ = close + 1;
    ++nextLiteral_;
    return literal->bytes;
  }
  if (position_ >= text_.size() || text_[position_] != '"') return std::nullopt;
  std::string value;
  for (std::size_t at = position_ + 1; at < text_.size(); ++at) {
    const char c = text_[at];
    if (c == '"') {
      position_ = at + 1;
      return value;
    }
    if (c == '\\') {
      // A backslash takes the next byte as it is. A backslash at the very end leaves the string
      // unclosed, so nothing is returned.
      if (++at >= text_.size()) break;
    }
    value += text_[at];
  }
  return std::nullopt;
}

std::optional<std::optional<std::string>> ImapTokens::nstring() {
  if (auto value = string()) return std::optional<std::string>(std::move(*value));
  const std::size_t start = position_;
  // The outer optional is empty when neither a string nor NIL stands here. An empty inner optional
  // means NIL.
  if (const auto word = atom(); word && sameWord(*word, "NIL")) return std::optional<std::string>();
  position_ = start;
  while (nextLiteral_ > 0 && literals_[nextLiteral_ - 1].at >= position_) --nextLiteral_;
  return std::nullopt;
}

bool ImapTokens::skipValue() {
  const std::size_t start = position_;
  const std::size_t startLiteral = nextLiteral_;
  int depth = 0;
  do {
    // Blanks are skipped only inside a list. At depth 0, one string or atom is the whole value.
    if (depth > 0) blank();
    if (take('(')) {
      ++depth;
      continue;
    }
    if (depth > 0 && take(')')) {
      --depth;
      continue;
    }
    if (!string() && !atom()) {
      // Any value that cannot be read puts back the cursor and the literal index as they were at
      // the start.
      position_ = start;
      nextLiteral_ = startLiteral;
      return false;
    }
  } while (depth > 0);
  return true;
}

std::string_view ImapTokens::rest() const {
  return position_ < text_.size() ? std::string_view(text_).substr(position_) : std::string_view();
}

}  // namespace vusk::mail::imap
