#pragma once

#include <string>
#include <string_view>

namespace vusk::text {

// Case in the protocols' own words (SMTP keywords, IMAP atoms, header
// names, media types, addresses' domains): ASCII letters only, every other
// byte as it is, whatever the system's locale says.
std::string lowerAscii(std::string_view text);
std::string upperAscii(std::string_view text);
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace vusk::text
