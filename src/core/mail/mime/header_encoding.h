#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vusk::mail {

// True when no byte is 0x80 or above; an empty text is ASCII.
bool isAsciiText(std::string_view text);

// The label a text's own bytes need. Texts are GB18030 byte strings (GBK
// bytes for every GBK character): "us-ascii" when every byte is ASCII,
// "gb2312" when every two-byte character lies in GB2312, "gbk" when one
// lies outside it, "gb18030" when the text holds a four-byte sequence. A
// reader decoding with a narrower label than the bytes need shows garbage.
std::string_view charsetOf(std::string_view text);

// An ASCII text unchanged, else RFC 2047 encoded words ("B" encoding) under
// the text's own label, folded with CR LF and one blank, none longer than
// 75 characters.
std::string encodeHeaderText(std::string_view text);

// Appends encoded words for `bytes` to `out`, halving the bytes until each
// half's base64 fits `budget` characters; cuts never split a character.
// Every word but the `first` one starts with the fold "\r\n ".
void encodeWords(std::string& out, std::string_view bytes, std::size_t budget, bool first,
                 std::string_view charset);

// The base64 budget of one encoded word in `charset`: 75 characters less
// "=?", the label, "?B?" and "?=".
std::size_t encodedWordBudget(std::string_view charset);

}  // namespace vusk::mail
