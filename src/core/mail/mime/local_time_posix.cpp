/*
 * Reads the local time with localtime_r and turns tm_gmtoff, which is in seconds, into minutes.
 */
#include <ctime>

#include "mail/mime/local_clock.h"

namespace vusk::mail {

LocalTime systemLocalTime() {
  LocalTime now;
  const std::time_t seconds = std::time(nullptr);
  localtime_r(&seconds, &now.fields);
  now.utcOffsetMinutes = static_cast<int>(now.fields.tm_gmtoff / 60);
  return now;
}

}  // namespace vusk::mail
