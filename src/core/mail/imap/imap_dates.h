#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vusk::mail::imap {

// The date a SEARCH SINCE takes ("7-Jul-2026"): the day before `moment`'s
// day in UTC. SINCE compares dates alone, in the server's own time zone,
// which is less than a day from UTC either way: a day earlier never misses
// a message that arrived at `moment` or after.
std::string searchDateBefore(std::chrono::system_clock::time_point moment);

// An INTERNALDATE ("17-Jul-1996 02:44:25 -0700", the day's first digit may
// be a blank) as a moment; nothing when it is not one.
std::optional<std::chrono::system_clock::time_point> internalDate(std::string_view text);

}  // namespace vusk::mail::imap
