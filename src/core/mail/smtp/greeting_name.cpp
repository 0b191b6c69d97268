// The greeting name: a domain name or an address literal.
#include "mail/smtp/greeting_name.h"

namespace vusk::mail {

bool isFullyQualifiedName(std::string_view name) {
  const auto dot = name.find('.');
  return dot != std::string_view::npos && dot > 0 && dot + 1 < name.size() && name.back() != '.';
}

std::string addressLiteral(std::string_view numericAddress) {
  std::string_view address = numericAddress.substr(0, numericAddress.find('%'));
  if (address.empty()) return {};
  constexpr std::string_view kMappedIpv4 = "::ffff:";
  if (address.size() > kMappedIpv4.size() && address.substr(0, kMappedIpv4.size()) == kMappedIpv4 &&
      address.find(':', kMappedIpv4.size()) == std::string_view::npos)
    address.remove_prefix(kMappedIpv4.size());
  if (address.find(':') != std::string_view::npos) return "[IPv6:" + std::string(address) + "]";
  return "[" + std::string(address) + "]";
}

std::string greetingName(std::string_view localAddress) {
  // Looked up once: the machine's name does not change under a running
  // program, and the lookup may ask the resolver.
  static const std::optional<std::string> domainName = fullyQualifiedHostName();
  if (domainName) return *domainName;
  if (std::string literal = addressLiteral(localAddress); !literal.empty()) return literal;
  return "localhost";
}

}  // namespace vusk::mail
