#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vusk::mail {

// Charset names of the texts the transport writes. Texts are GBK byte
// strings; a text holding a character GBK cannot encode is GB18030, which
// writes every GBK character with the same bytes.
inline constexpr std::string_view kDefaultCharset = "gb2312";

// True when no byte is 0x80 or above; an empty text is ASCII.
bool isAsciiText(std::string_view text);

// "us-ascii" for an ASCII text, else `charset`.
std::string charsetOf(std::string_view text, std::string_view charset = kDefaultCharset);

// An ASCII text unchanged, else RFC 2047 encoded words ("B" encoding) folded
// with CR LF and one blank, none longer than 75 characters.
std::string encodeHeaderText(std::string_view text, std::string_view charset = kDefaultCharset);

// Appends encoded words for `bytes` to `out`, halving the bytes until each
// half's base64 fits `budget` characters; cuts never split a character.
// Every word but the `first` one starts with the fold "\r\n ".
void encodeWords(std::string& out, std::string_view bytes, std::size_t budget, bool first,
                 std::string_view charset = kDefaultCharset);

}  // namespace vusk::mail
