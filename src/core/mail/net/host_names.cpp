#include "mail/net/host_names.h"

#include "mail/net/socket_platform.h"

namespace vusk::mail {
namespace {

constexpr std::size_t kLongestHostName = 253;
constexpr std::size_t kLongestLabel = 63;

bool isLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Calls `labelIsGood` for each dot-separated label; false at the first
// empty or refused one.
template <typename LabelCheck>
bool eachLabel(std::string_view name, LabelCheck labelIsGood) {
  for (;;) {
    const auto dot = name.find('.');
    const std::string_view label = name.substr(0, dot);
    if (label.empty() || !labelIsGood(label)) return false;
    if (dot == std::string_view::npos) return true;
    name.remove_prefix(dot + 1);
  }
}

bool isHostName(std::string_view host) {
  if (host.empty() || host.size() > kLongestHostName) return false;
  return eachLabel(host, [](std::string_view label) {
    if (label.size() > kLongestLabel) return false;
    for (const char c : label)
      if (!isLetterOrDigit(c) && c != '-') return false;
    return true;
  });
}

// The characters of an atom (RFC 5322 atext): no blank, quote, bracket,
// parenthesis, "@", ",", ";", ":", "<", ">", "\\" or ".".
bool isAtomCharacter(char c) {
  return isLetterOrDigit(c) || std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// Printable ASCII but the brackets and the backslash, which would end or
// escape the literal.
bool isLiteralCharacter(char c) { return c >= '!' && c <= '~' && c != '[' && c != ']' && c != '\\'; }

}  // namespace

std::optional<std::string> connectableHost(std::string_view host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    std::string inner(host.substr(1, host.size() - 2));
    // Only an IPv6 address is written in brackets.
    if (inner.find(':') != std::string::npos && net::isIpAddressLiteral(inner)) return inner;
    return std::nullopt;
  }
  if (isHostName(host)) return std::string(host);
  // The length bound first: the address check copies the text.
  if (host.size() <= kLongestHostName && net::isIpAddressLiteral(std::string(host))) return std::string(host);
  return std::nullopt;
}

bool isMailDomain(std::string_view domain) {
  if (domain.size() > 2 && domain.front() == '[' && domain.back() == ']') {
    for (const char c : domain.substr(1, domain.size() - 2))
      if (!isLiteralCharacter(c)) return false;
    return true;
  }
  return eachLabel(domain, [](std::string_view label) {
    for (const char c : label)
      if (!isAtomCharacter(c)) return false;
    return true;
  });
}

}  // namespace vusk::mail
