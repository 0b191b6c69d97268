#include <windows.h>

#include "mail/smtp/greeting_name.h"

namespace vusk::mail {

// The computer's DNS name with its primary domain suffix; a computer with
// no domain suffix has none.
std::optional<std::string> fullyQualifiedHostName() {
  char name[256] = {};
  DWORD size = sizeof name - 1;
  if (!GetComputerNameExA(ComputerNameDnsFullyQualified, name, &size) || name[0] == '\0') return std::nullopt;
  if (!isFullyQualifiedName(name)) return std::nullopt;
  return std::string(name);
}

}  // namespace vusk::mail
