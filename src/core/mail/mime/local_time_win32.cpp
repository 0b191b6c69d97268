#include <ctime>

#include "mail/mime/local_clock.h"

namespace vusk::mail {

// Windows' struct tm carries no offset: it is the local wall-clock time
// read as if it were UTC, less the real UTC time.
LocalTime systemLocalTime() {
  LocalTime now;
  const std::time_t seconds = std::time(nullptr);
  if (localtime_s(&now.fields, &seconds) != 0) {
    gmtime_s(&now.fields, &seconds);  // no local time: UTC, with offset 0
    return now;
  }
  std::tm wallClock = now.fields;
  const std::time_t wallClockAsUtc = _mkgmtime(&wallClock);
  if (wallClockAsUtc != -1) now.utcOffsetMinutes = static_cast<int>((wallClockAsUtc - seconds) / 60);
  return now;
}

}  // namespace vusk::mail
