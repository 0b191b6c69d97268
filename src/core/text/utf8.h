#pragma once

#include <string>
#include <string_view>

namespace vusk::text {

// `bytes` as well-formed UTF-8: every well-formed sequence is kept as it
// is, and each byte that does not belong to one (a stray continuation byte,
// a cut or overlong sequence, a surrogate, a code point above U+10FFFF)
// becomes U+FFFD. A text that is UTF-8 already comes back unchanged.
std::string replaceInvalidUtf8(std::string_view bytes);

}  // namespace vusk::text
