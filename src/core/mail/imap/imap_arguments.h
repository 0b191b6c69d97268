#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vusk::mail::imap {

// The arguments of the commands the watch writes.

// UIDs in ascending order, without repeats, as a sequence set with runs
// joined ("3:5,9").
std::string uidSetText(const std::vector<std::uint32_t>& uids);

// A string a command carries as a quoted string when it can ("name"), else
// as a literal: one holding a quote, a backslash, a control or an 8-bit
// byte is sent as "{n}" and, after the server's go-ahead, its bytes (RFC
// 3501, 4.3), which any server reads whatever the string holds.
bool needsLiteral(std::string_view text);

// A command with string arguments cut where the server's go-ahead must come
// before the rest: every piece but the last ends with a literal's "{n}",
// and the next piece begins with that literal's bytes. Each piece is
// written followed by CR LF.
//
//   commandPieces("LOGIN", {"name", "pa\"ss"})
//     -> {"LOGIN \"name\" {5}", "pa\"ss"}
std::vector<std::string> commandPieces(std::string_view verb, const std::vector<std::string>& arguments);

}  // namespace vusk::mail::imap
