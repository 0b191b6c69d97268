/*
 * Formats a LocalTime as a Date value, taking day and month names from fixed English tables so
 * that the locale never changes them.
 */
#include "mail/mime/local_clock.h"

#include <cstdio>
#include <cstdlib>

namespace vusk::mail {

std::string formatDateHeader(const LocalTime& time) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::tm& t = time.fields;
  const int offset = time.utcOffsetMinutes;
  // The sign belongs to the whole offset, so that -00:30 is not written +0030.
  char text[64];
  // The indices wrap into range even for out-of-range fields. An offset of -330 minutes gives '-',
  // then 330 / 60 = 05 and 330 % 60 = 30, so the result is -0530.
  std::snprintf(text, sizeof text, "%s, %02d %s %d %02d:%02d:%02d %c%02d%02d", kDays[(t.tm_wday % 7 + 7) % 7],
                t.tm_mday, kMonths[(t.tm_mon % 12 + 12) % 12], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec,
                offset < 0 ? '-' : '+', std::abs(offset) / 60, std::abs(offset) % 60);
  return text;
}

}  // namespace vusk::mail
