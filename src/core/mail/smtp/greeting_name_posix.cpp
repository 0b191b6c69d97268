#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include "mail/smtp/greeting_name.h"

namespace vusk::mail {

// The host name when it already holds the domain, else the canonical name
// the resolver gives for it (from /etc/hosts first), as `hostname -f`.
std::optional<std::string> fullyQualifiedHostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
  if (isFullyQualifiedName(name)) return std::string(name);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &found) != 0) return std::nullopt;
  std::optional<std::string> canonical;
  if (found && found->ai_canonname && isFullyQualifiedName(found->ai_canonname)) canonical = found->ai_canonname;
  ::freeaddrinfo(found);
  return canonical;
}

}  // namespace vusk::mail
