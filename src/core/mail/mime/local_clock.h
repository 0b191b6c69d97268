#pragma once

#include <ctime>
#include <functional>
#include <string>

namespace vusk::mail {

// A moment of local time with the offset from UTC in effect then, in
// minutes east of Greenwich (daylight saving time included).
struct LocalTime {
  std::tm fields{};
  int utcOffsetMinutes = 0;
};

using LocalClock = std::function<LocalTime()>;

// The system's local time now.
LocalTime systemLocalTime();

// "Wed, 10 Apr 2013 02:12:59 +0800": English names whatever the locale.
std::string formatDateHeader(const LocalTime& time);

}  // namespace vusk::mail
