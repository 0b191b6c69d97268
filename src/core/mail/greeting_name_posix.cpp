/*
 * Reads the host name, or gives "localhost" when none is given.
 */
#include <unistd.h>

#include "mail/smtp_connection.h"

namespace vusk::mail {

std::string localGreetingName() {
  char name[101] = {};
  // Only 100 of the 101 bytes are offered, so the last zero always ends the string.
  if (::gethostname(name, 100) != 0 || name[0] == '\0') return "localhost";
  return name;
}

}  // namespace vusk::mail
