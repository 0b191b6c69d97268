#pragma once

#include <string_view>

namespace vusk::mail {

// The one boundary of every multipart message. No base64 line, delimiter or
// part head can contain it, so it needs no per-message randomness.
inline constexpr std::string_view kBoundary = "#BOUNDARY#";

}  // namespace vusk::mail
