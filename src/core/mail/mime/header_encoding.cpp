#include "mail/mime/header_encoding.h"

#include "mail/mime/base64.h"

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

// Whether the GBK character `lead` `trail` is one of GB2312's: rows 1 to 9
// (symbols) and 16 to 87 (characters) in their EUC form, less the five
// unassigned places that end row 55. A lone lead byte at the end of a text
// is no GB2312 character either.
bool inGb2312(unsigned lead, unsigned trail) {
  if (trail < 0xa1 || trail > 0xfe) return false;
  if (lead == 0xd7 && trail >= 0xfa) return false;
  return (lead >= 0xa1 && lead <= 0xa9) || (lead >= 0xb0 && lead <= 0xf7);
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

std::string_view charsetOf(std::string_view text) {
  std::string_view label = "us-ascii";
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = characterLength(text, pos);
    if (length == 4) return "gb18030";
    const auto lead = static_cast<unsigned char>(text[pos]);
    // A lead byte with nothing after it is no GB2312 character either.
    if (lead >= 0x80 && label != "gbk")
      label = length == 2 && inGb2312(lead, static_cast<unsigned char>(text[pos + 1])) ? "gb2312" : "gbk";
    pos += length;
  }
  return label;
}

std::size_t encodedWordBudget(std::string_view charset) {
  // 68 is 75 less the seven fixed characters of "=?" "?B?" "?=".
  return 68 - charset.size();
}

std::string encodeHeaderText(std::string_view text) {
  if (isAsciiText(text)) return std::string(text);
  const std::string_view charset = charsetOf(text);
  std::string out;
  encodeWords(out, text, encodedWordBudget(charset), true, charset);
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
