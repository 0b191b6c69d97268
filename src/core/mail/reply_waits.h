#pragma once

namespace vusk::mail {

// How long the server may stay silent before a reply counts as lost, unless
// the settings say otherwise.
//
// A reply before the final dot may take a minute: servers slow their
// answers on purpose (after a failed log-in, while they check a recipient),
// and RFC 5321 (4.5.3.2) asks clients to wait minutes.
inline constexpr int kDefaultReplyTimeoutMs = 60'000;
// The answer to a whole message, which servers that scan it give late.
inline constexpr int kDefaultFinalReplyTimeoutMs = 600'000;

}  // namespace vusk::mail
