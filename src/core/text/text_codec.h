#pragma once

#include <string>
#include <string_view>

namespace vusk::text {

// The core keeps every text the user sees or types as GB18030 bytes (GBK
// for every character GBK has), as the mail carries them; front ends and
// terminals speak UTF-8. These convert between the two, at the edge.
//
// Both are total: a sequence that cannot be converted becomes U+FFFD (or
// its GB18030 form), so a stray byte never loses the rest of a text.
std::string toGb18030(std::string_view utf8);
std::string fromGb18030(std::string_view gb18030);

}  // namespace vusk::text
