#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vusk::mail {

// MIME base64 (RFC 2045 alphabet and "=" fill).
//
// Line mode breaks after every 76 characters (19 complete groups) and always
// ends the text with one CR LF, so an input of a multiple of 57 bytes ends
// with an empty line and an empty input gives CR LF alone. Plain mode never
// writes CR or LF.
std::string base64Encode(std::string_view bytes, bool lineMode);

// Length of base64Encode(bytes, lineMode) for an input of `inputLength` bytes.
std::size_t base64EncodedLength(std::size_t inputLength, bool lineMode);

// The bytes of base64 text as mail from anywhere carries it: what is not
// of the alphabet (line ends, blanks, stray bytes) is skipped, and the
// first "=" ends the text.
std::string base64Decode(std::string_view text);

// Line-mode encoder fed in pieces: the concatenated output equals
// base64Encode(all pieces, true). Lets a large file be encoded while it is
// read, without holding its raw bytes whole.
class Base64LineEncoder {
 public:
  explicit Base64LineEncoder(std::string& out) : out_(out) {}

  void append(std::string_view bytes);
  void finish();

 private:
  void encodeGroups(const unsigned char* in, std::size_t groups);

  std::string& out_;
  unsigned char pending_[3] = {};
  std::size_t pendingCount_ = 0;
  std::size_t column_ = 0;  // characters on the current line
};

}  // namespace vusk::mail
