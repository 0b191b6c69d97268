/*
 * Turns responses that ImapResponseReader has already cut into the values the watch needs: status
 * words, capability sets, EXISTS and EXPUNGE counts, SEARCH numbers and FETCH items. Each reader
 * first checks the response's kind and name and returns nothing for any other response, so a
 * caller can try them in turn. SEARCH and FETCH also fill `fault` when the response is theirs but
 * cannot be read. Untagged responses are walked with ImapTokens, always starting with openingOf.
 */
#include "mail/imap/imap_response_data.h"

#include <limits>

#include "mail/imap/imap_tokens.h"
#include "text/ascii.h"

namespace vusk::mail::imap {
namespace {

// Names are split at single blanks; the empty piece a double blank leaves is skipped, and each
// name is upper-cased, so duplicates differing in case collapse in the set. Example: "a  b"
// inserts "A" (at 0..1), skips the empty piece at 2, inserts "B" (at 3..4), and stops at 5.
Capabilities capabilityList(std::string_view list) {
  Capabilities names;
  std::size_t at = 0;
  while (at < list.size()) {
    // find gives npos for the last name; min turns that into the list's end.
    const std::size_t end = std::min(list.find(' ', at), list.size());
    if (end > at) names.insert(text::upperAscii(list.substr(at, end - at)));
    at = end + 1;
  }
  return names;
}

// The untagged response's name after a leading number ("* 3 EXISTS") and
// the number; or the name alone ("* SEARCH ...").
struct Opening {
  std::optional<std::uint64_t> number;
  std::string_view name;
};

std::optional<Opening> openingOf(ImapTokens& tokens) {
  Opening opening;
  opening.number = tokens.number();
  // A leading number must have a blank after it, else the opening cannot be read.
  if (opening.number && !tokens.blank()) return std::nullopt;
  const auto name = tokens.atom();
  if (!name) return std::nullopt;
  opening.name = *name;
  return opening;
}

// UIDs are nonzero 32-bit numbers (RFC 3501), so 0 and anything wider are refused; SEARCH numbers
// are checked the same way.
std::optional<std::uint32_t> asUid(std::uint64_t value) {
  if (value == 0 || value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

// The status word is compared by sameWord; PREAUTH and BYE count only untagged, and a continuation
// is never a status.
std::optional<StatusResponse> statusOf(const ImapResponse& response) {
  if (response.kind == ImapResponse::Kind::continuation) return std::nullopt;
  const std::string_view text = response.text;
  const std::size_t blank = text.find(' ');
  const std::string_view word = text.substr(0, blank);
  StatusResponse status;
  if (sameWord(word, "OK"))
    status.status = StatusResponse::Status::ok;
  else if (sameWord(word, "NO"))
    status.status = StatusResponse::Status::no;
  else if (sameWord(word, "BAD"))
    status.status = StatusResponse::Status::bad;
  else if (sameWord(word, "PREAUTH") && response.kind == ImapResponse::Kind::untagged)
    status.status = StatusResponse::Status::preauth;
  else if (sameWord(word, "BYE") && response.kind == ImapResponse::Kind::untagged)
    status.status = StatusResponse::Status::bye;
  else
    return std::nullopt;
  // A bare "OK" leaves text empty.
  if (blank != std::string_view::npos) status.text = std::string(text.substr(blank + 1));
  return status;
}

std::optional<Capabilities> capabilityResponse(const ImapResponse& response) {
  if (response.kind != ImapResponse::Kind::untagged) return std::nullopt;
  const std::string_view text = response.text;
  const std::size_t blank = text.find(' ');
  if (!sameWord(text.substr(0, blank), "CAPABILITY")) return std::nullopt;
  return capabilityList(blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1));
}

// Only a code at the very start counts. Example: "[CAPABILITY IMAP4rev1 IDLE] ready" gives the
// names up to the first "]", that is "IMAP4REV1" and "IDLE".
std::optional<Capabilities> capabilityCode(std::string_view statusText) {
  constexpr std::string_view kCode = "[CAPABILITY ";
  if (statusText.size() < kCode.size() || !sameWord(statusText.substr(0, kCode.size()), kCode)) return std::nullopt;
  const std::size_t close = statusText.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return capabilityList(statusText.substr(kCode.size(), close - kCode.size()));
}

std::optional<std::uint32_t> untaggedCount(const ImapResponse& response, std::string_view name) {
  if (response.kind != ImapResponse::Kind::untagged) return std::nullopt;
  ImapTokens tokens(response);
  const auto opening = openingOf(tokens);
  // Nothing may follow the name: "* 3 EXISTS" gives 3, while "* 3 EXISTS x" or "* EXISTS" give
  // nothing.
  if (!opening || !opening->number || !sameWord(opening->name, name) || !tokens.atEnd()) return std::nullopt;
  if (*opening->number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*opening->number);
}

std::optional<std::vector<std::uint32_t>> searchResponse(const ImapResponse& response, std::string& fault) {
  if (response.kind != ImapResponse::Kind::untagged) return std::nullopt;
  ImapTokens tokens(response);
  const auto opening = openingOf(tokens);
  // SEARCH has no leading number; with one, the response is taken for another kind.
  if (!opening || opening->number || !sameWord(opening->name, "SEARCH")) return std::nullopt;
  std::vector<std::uint32_t> numbers;
  // Each number needs a blank before it; "* SEARCH" alone gives an empty list rather than nothing.
  while (tokens.blank()) {
    // "(MODSEQ n)" closes the list; some servers end it with a blank.
    if (tokens.atEnd() || tokens.rest().starts_with("(")) break;
    const auto value = tokens.number();
    const auto uid = value ? asUid(*value) : std::nullopt;
    if (!uid) {
      fault = "a SEARCH response that cannot be read: \"" + excerpt(response.text) + "\"";
      return std::nullopt;
    }
    numbers.push_back(*uid);
  }
  return numbers;
}

std::optional<FetchResponse> fetchResponse(const ImapResponse& response, std::string& fault) {
  if (response.kind != ImapResponse::Kind::untagged) return std::nullopt;
  ImapTokens tokens(response);
  const auto opening = openingOf(tokens);
  if (!opening || !opening->number || !sameWord(opening->name, "FETCH")) return std::nullopt;
  auto unreadable = [&] {
    fault = "a FETCH response that cannot be read: \"" + excerpt(response.text) + "\"";
    return std::nullopt;
  };
  if (!tokens.blank() || !tokens.take('(')) return unreadable();
  FetchResponse fetched;
  // Items after the first need a blank before them; "()" gives an empty FetchResponse.
  for (bool first = true;; first = false) {
    if (tokens.take(')')) break;
    if (!first && !tokens.blank()) return unreadable();
    const auto name = tokens.atom();
    if (!name || !tokens.blank()) return unreadable();
    if (sameWord(*name, "UID")) {
      const auto value = tokens.number();
      fetched.uid = value ? asUid(*value) : std::nullopt;
      if (!fetched.uid) return unreadable();
    } else if (sameWord(*name, "RFC822.SIZE")) {
      fetched.size = tokens.number();
      if (!fetched.size) return unreadable();
    } else if (sameWord(*name, "INTERNALDATE")) {
      fetched.internalDate = tokens.string();
      if (!fetched.internalDate) return unreadable();
    } else if (sameWord(*name, "BODY[]") || sameWord(*name, "BODY[]<0>")) {
      auto body = tokens.nstring();
      if (!body) return unreadable();
      fetched.hasBody = true;
      fetched.body = std::move(*body);
    } else if (!tokens.skipValue()) {
      return unreadable();
    }
  }
  // Anything after the closing ")" makes the whole response unreadable.
  if (!tokens.atEnd()) return unreadable();
  return fetched;
}

}  // namespace vusk::mail::imap
