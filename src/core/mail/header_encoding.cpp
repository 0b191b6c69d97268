#include "mail/header_encoding.h"

#include "mail/base64.h"

namespace vusk::mail {
namespace {

// Length of the character that starts at `pos`: a byte of 0x80 or above
// opens a two-byte character (GBK), or a four-byte one when a digit follows
// it (the GB18030 extension; GBK never has a digit as its second byte).
std::size_t characterLength(std::string_view bytes, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(bytes[pos]);
  if (lead < 0x80 || pos + 1 >= bytes.size()) return 1;
  const auto second = static_cast<unsigned char>(bytes[pos + 1]);
  if (second >= '0' && second <= '9' && pos + 3 < bytes.size()) return 4;
  return 2;
}

// The first character boundary at or after `cut`, reading from the start.
std::size_t boundaryFrom(std::string_view bytes, std::size_t cut) {
  std::size_t pos = 0;
  while (pos < cut) pos += characterLength(bytes, pos);
  return pos;
}

}  // namespace

bool isAsciiText(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::string charsetOf(std::string_view text, std::string_view charset) {
  return isAsciiText(text) ? std::string("us-ascii") : std::string(charset);
}

std::string encodeHeaderText(std::string_view text, std::string_view charset) {
  if (isAsciiText(text)) return std::string(text);
  std::string out;
  // 68 is 75 less the seven fixed characters of "=?" "?B?" "?=".
  encodeWords(out, text, 68 - charset.size(), true, charset);
  return out;
}

void encodeWords(std::string& out, std::string_view bytes, std::size_t budget, bool first,
                 std::string_view charset) {
  const std::size_t n = bytes.size();
  if (4 * ((n + 2) / 3) > budget && n > 1) {
    std::size_t cut = boundaryFrom(bytes, n / 2);
    // A single character too wide for the budget still has to go somewhere.
    if (cut >= n) cut = n / 2;
    encodeWords(out, bytes.substr(0, cut), budget, first, charset);
    encodeWords(out, bytes.substr(cut), budget, false, charset);
    return;
  }
  if (!first) out += "\r\n ";
  out += "=?";
  out += charset;
  out += "?B?";
  out += base64Encode(bytes, false);
  out += "?=";
}

}  // namespace vusk::mail
