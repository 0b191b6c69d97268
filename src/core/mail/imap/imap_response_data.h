#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mail/imap/imap_response.h"

namespace vusk::mail::imap {

// What the responses the watch needs say; every other response is read
// and let go.

// A status response: "OK", "NO", "BAD", "PREAUTH" or "BYE", with its text
// (a response code in brackets, then words), tagged or untagged.
struct StatusResponse {
  enum class Status { ok, no, bad, preauth, bye };
  Status status = Status::ok;
  std::string text;  // everything after the status word
};
std::optional<StatusResponse> statusOf(const ImapResponse& response);

// The capability names (upper case) a "CAPABILITY" response or a
// "[CAPABILITY ...]" response code lists.
using Capabilities = std::set<std::string>;
std::optional<Capabilities> capabilityResponse(const ImapResponse& response);
std::optional<Capabilities> capabilityCode(std::string_view statusText);

// "* n EXISTS", "* n EXPUNGE": the number, when the response is that one.
std::optional<std::uint32_t> untaggedCount(const ImapResponse& response, std::string_view name);

// "* SEARCH 3 7 9": the numbers (a trailing "(MODSEQ n)" is no number).
// Nothing when the response is no SEARCH response; a fault text in
// `fault` when it is one that cannot be read.
std::optional<std::vector<std::uint32_t>> searchResponse(const ImapResponse& response, std::string& fault);

// What one "* n FETCH (...)" response holds of the items the watch asks
// for. The message bytes are BODY[] (a partial fetch's "BODY[]<0>").
struct FetchResponse {
  std::optional<std::uint32_t> uid;
  std::optional<std::string> internalDate;
  std::optional<std::uint64_t> size;  // RFC822.SIZE
  bool hasBody = false;
  std::optional<std::string> body;  // NIL: none
};
// Nothing when the response is no FETCH response; a fault text in `fault`
// when it is one that cannot be read.
std::optional<FetchResponse> fetchResponse(const ImapResponse& response, std::string& fault);

}  // namespace vusk::mail::imap
