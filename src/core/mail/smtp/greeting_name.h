#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vusk::mail {

// The name the client gives in EHLO and HELO (RFC 5321, 4.1.1.1 and
// 4.1.4): the machine's fully qualified domain name, else the address
// literal of the connection's local end, else "localhost". Servers that
// check the name refuse a bare host name such as "vm".
std::string greetingName(std::string_view localAddress);

// `numericAddress` ("192.0.2.1", "2001:db8::1", "fe80::1%eth0") as an
// address literal: "[192.0.2.1]", "[IPv6:2001:db8::1]". An IPv4 address
// mapped into IPv6 is written as IPv4, and a scope is left out (it means
// nothing to the server). Empty for an empty address.
std::string addressLiteral(std::string_view numericAddress);

// A name with a dot between two labels ("host.example.org"), not one that
// only starts or ends with a dot.
bool isFullyQualifiedName(std::string_view name);

// The machine's fully qualified domain name (one with a dot in it), when
// the system knows one. Each system has its own file.
std::optional<std::string> fullyQualifiedHostName();

}  // namespace vusk::mail
