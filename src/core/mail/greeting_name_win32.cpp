#include <windows.h>

#include "mail/smtp_connection.h"

namespace vusk::mail {

// The computer's DNS host name (without the domain), as gethostname() gives
// it elsewhere; a name of 100 bytes or more is refused as there.
std::string localGreetingName() {
  char name[101] = {};
  DWORD size = 100;
  if (!GetComputerNameExA(ComputerNameDnsHostname, name, &size) || name[0] == '\0') return "localhost";
  return name;
}

}  // namespace vusk::mail
