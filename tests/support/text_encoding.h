#pragma once

#include <string>

namespace vusk::test {

// The program's texts are GBK or GB18030 bytes; tests keep theirs readable
// in UTF-8 and convert them with this. `charset` is an iconv name ("GBK",
// "GB18030"); throws when the text has no form in it.
std::string encodeUtf8As(const char* charset, const std::string& utf8);

}  // namespace vusk::test
