#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vusk::mail {

// One header field whose value is built from pieces and folded (RFC 5322)
// into lines of at most 78 characters where a break is allowed: a blank
// between words becomes a line break and that blank, a break point after a
// list's comma gets one. A field whose line is 78 characters or less comes
// out as its pieces joined, byte for byte. Pieces are at most a few hundred
// characters (an address, an encoded word, a word of a name), so no line
// comes near the 998 that servers take.
class HeaderField {
 public:
  static constexpr std::size_t kLineWidth = 78;

  explicit HeaderField(std::string_view name) : name_(name) {}

  // Text that is not broken here; it may hold folds of its own ("\r\n "
  // between encoded words).
  void append(std::string_view text);
  // A blank that may become a line break.
  void appendBlank();
  // A place where the line may break; nothing is written unless it does.
  void allowBreak();

  // "Name: value\r\n", folded.
  std::string text() const;
  // The value unfolded: blanks as blanks, break points as nothing.
  std::string value() const;

 private:
  enum class Kind { text, blank, breakPoint };
  struct Piece {
    Kind kind;
    std::string text;
  };

  // Width of what follows piece `index` up to the next place a line may
  // break (or the first fold inside a text).
  std::size_t widthAfter(std::size_t index) const;

  std::string name_;
  std::vector<Piece> pieces_;
};

}  // namespace vusk::mail
