#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vusk::mail {

// The server's name as the connector takes it: a host name (labels of
// letters, digits and hyphens with dots between, at most 253 characters,
// each label at most 63), an IPv4 address, or an IPv6 address bare or in
// brackets. Returns the text to connect to (an IPv6 address without its
// brackets, which the resolver does not take), or nothing when `host` is
// none of these.
std::optional<std::string> connectableHost(std::string_view host);

// True when `domain`, the part of an address after its last "@", can stand
// as it is on the right of a Message-ID: a dot-atom (no empty label, no
// quoted or commented part) or an address literal in brackets.
bool isMailDomain(std::string_view domain);

}  // namespace vusk::mail
