#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vusk::mail::imap {

// One response as the server sent it: its kind, its tag, and its text with
// the literals it holds taken out.
//
//   * 12 FETCH (UID 7 BODY[]<0> {5}\r\nHello FLAGS ())\r\n
//
// is an untagged response whose text is `12 FETCH (UID 7 BODY[]<0> {5}
// FLAGS ())` and whose one literal is `Hello`, marked at the "{" of its
// "{5}". A literal is known by where it stands, never by its marker's
// bytes, so a quoted "{5}" is never taken for one.
struct ImapResponse {
  enum class Kind {
    untagged,      // "* ..."
    continuation,  // "+ ...": the server waits for more of the command
    tagged,        // "TAG OK|NO|BAD ...": a command's end
  };
  struct Literal {
    std::size_t at = 0;  // the offset in `text` of its "{n}" (or "~{n}")
    std::string bytes;
  };

  Kind kind = Kind::untagged;
  std::string tag;   // tagged only
  std::string text;  // after "* ", "+ " or the tag and its blank; no CR LF
  std::vector<Literal> literals;
};

// Cuts received bytes into responses, in whatever pieces they arrive.
//
// A response is a line ended by CR LF; a line that ends with "{n}" goes on
// after n bytes of literal. Whatever the server sends, the reader holds at
// most one response's worth: a line of more than kMaxLineBytes (literals
// not counted), a literal of more than the limit set, or literals of more
// than kMaxLiteralBytes in one response make it stop with a fault, as do a
// NUL or a bare CR or LF outside a literal and a line that is no response.
// Once it has a fault it takes nothing more.
class ImapResponseReader {
 public:
  static constexpr std::size_t kMaxLineBytes = 64 * 1024;
  static constexpr std::size_t kMaxLiteralBytes = 1024 * 1024;

  enum class Status { complete, needMore, fault };

  // The largest single literal taken (never above kMaxLiteralBytes).
  void setLiteralLimit(std::size_t bytes);
  std::size_t literalLimit() const { return literalLimit_; }

  // Received bytes, to be cut by take(). Call it only after take() said
  // needMore, so the bytes waiting are never more than the last read.
  void append(std::string_view bytes);

  // The next complete response, if the bytes so far finish one.
  Status take(ImapResponse& response);

  // Why the reader stopped (fault).
  const std::string& fault() const { return fault_; }

  // True when a response has begun and is not yet complete.
  bool midResponse() const;

  // Forgets every byte received and the response begun (after STARTTLS:
  // what came before the handshake must not be read as part of it).
  void clear();

 private:
  Status fail(std::string why);
  Status finishLine(ImapResponse& response);

  std::size_t literalLimit_ = kMaxLiteralBytes;
  std::string pending_;      // received, not yet cut
  std::size_t position_ = 0;  // how much of pending_ is cut
  std::string text_;         // the response begun
  std::vector<ImapResponse::Literal> literals_;
  std::size_t literalLeft_ = 0;  // bytes of the last literal still to come
  std::size_t literalBytes_ = 0;  // literal bytes of this response so far
  std::size_t lineStart_ = 0;     // where in text_ the line after the last literal begins
  std::string fault_;
};

// At most `limit` bytes of `bytes`, for a reason that quotes the server;
// "..." shows where it was cut.
std::string excerpt(std::string_view bytes, std::size_t limit = 120);

}  // namespace vusk::mail::imap
