/*
 * Builds one header field from pieces and folds it only when it is written. text() walks the
 * pieces while tracking the current column. At each blank or break point, widthAfter measures the
 * next text up to its first fold; if that text would push the line past kLineWidth, a fold is
 * written there instead. value() joins the same pieces without folding.
 */
#include "mail/mime/header_field.h"

namespace vusk::mail {
namespace {

constexpr std::string_view kFold = "\r\n ";

}  // namespace

void HeaderField::append(std::string_view text) {
  // Adjacent texts merge into one piece, so widthAfter sees the whole run that cannot be broken,
  // not just its last fragment.
  if (!pieces_.empty() && pieces_.back().kind == Kind::text)
    pieces_.back().text += text;
  else
    pieces_.push_back({Kind::text, std::string(text)});
}

void HeaderField::appendBlank() { pieces_.push_back({Kind::blank, {}}); }

void HeaderField::allowBreak() { pieces_.push_back({Kind::breakPoint, {}}); }

std::size_t HeaderField::widthAfter(std::size_t index) const {
  const std::size_t next = index + 1;
  if (next >= pieces_.size() || pieces_[next].kind != Kind::text) return 0;
  const std::string& text = pieces_[next].text;
  const auto fold = text.find("\r\n");
  return fold == std::string::npos ? text.size() : fold;
}

std::string HeaderField::text() const {
  std::string out = name_ + ": ";
  std::size_t column = out.size();
  for (std::size_t index = 0; index < pieces_.size(); ++index) {
    const Piece& piece = pieces_[index];
    if (piece.kind == Kind::text) {
      out += piece.text;
      const auto lastFold = piece.text.rfind("\r\n");
      // After a text holding its own fold, the column is the count of characters after its last CR
      // LF: "ab\r\n cd" has 7 characters and its fold at 2, so 7 - 2 - 2 = 3, the width of " cd".
      column = lastFold == std::string::npos ? column + piece.text.size() : piece.text.size() - lastFold - 2;
      continue;
    }
    const std::size_t blank = piece.kind == Kind::blank ? 1 : 0;
    const std::size_t next = widthAfter(index);
    // Never a line of blanks alone: the fold must have text on both sides
    // (after a fold the column is 1, the fold's own blank).
    if (column > 1 && next > 0 && column + blank + next > kLineWidth) {
      out += kFold;
      column = 1;
    } else if (blank != 0) {
      out += ' ';
      ++column;
    }
  }
  return out + "\r\n";
}

std::string HeaderField::value() const {
  std::string out;
  for (const Piece& piece : pieces_) {
    if (piece.kind == Kind::text) out += piece.text;
    if (piece.kind == Kind::blank) out += ' ';
  }
  return out;
}

}  // namespace vusk::mail
