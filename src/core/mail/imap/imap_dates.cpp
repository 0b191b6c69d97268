/*
 * Converts between chrono time points and IMAP date texts: searchDateBefore writes a
 * day-month-year date for a SINCE search, and internalDate reads a fixed-layout INTERNALDATE into
 * a UTC moment. Both use the same English month table; the parser checks each field's digits,
 * separators and range before building the date.
 */
#include "mail/imap/imap_dates.h"

#include <array>

#include "mail/imap/imap_tokens.h"

namespace vusk::mail::imap {
namespace {

using namespace std::chrono;

// Index i holds month i+1, both when writing a date and when turning a matched name back into a
// number.
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// `count` digits at `at`, or nothing.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
  // Checked first so the loop never reads past the end; a field cut short gives nothing.
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::string searchDateBefore(system_clock::time_point moment) {
  // floor to days takes the UTC date of moment, then a day is taken off: 2026-07-08 05:00 UTC
  // gives 7-Jul-2026.
  const year_month_day day{floor<days>(moment) - days(1)};
  return std::to_string(static_cast<unsigned>(day.day())) + "-" +
         std::string(kMonths[static_cast<unsigned>(day.month()) - 1]) + "-" +
         std::to_string(static_cast<int>(day.year()));
}

std::optional<system_clock::time_point> internalDate(std::string_view text) {
  // date-day-fixed "-" date-month "-" date-year SP time SP zone
  if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  // A dash at 1 or 2 allows a one- or two-digit day; no dash (npos) or a leading dash is refused.
  const std::size_t dash = text.find('-');
  if (dash == 0 || dash > 2) return std::nullopt;
  const auto dayOfMonth = digits(text, 0, dash);
  // The rest has a fixed length: with dash 2, 2+1+3+1+4+1+8+1+5 = 26 bytes, as in "17-Jul-1996
  // 02:44:25 -0700", so every later index is in range.
  if (!dayOfMonth || text.size() != dash + 1 + 3 + 1 + 4 + 1 + 8 + 1 + 5) return std::nullopt;
  const std::string_view monthName = text.substr(dash + 1, 3);
  unsigned monthNumber = 0;
  for (unsigned i = 0; i < kMonths.size(); ++i)
    if (sameWord(monthName, kMonths[i])) monthNumber = i + 1;
  std::size_t at = dash + 4;
  if (monthNumber == 0 || text[at] != '-') return std::nullopt;
  const auto yearNumber = digits(text, at + 1, 4);
  at += 5;
  if (!yearNumber || text[at] != ' ') return std::nullopt;
  // Hour, minute and second sit at at+1, at+4 and at+7, with colons at at+3 and at+6 and the blank
  // before the zone at at+9.
  const auto hour = digits(text, at + 1, 2);
  const auto minute = digits(text, at + 4, 2);
  const auto second = digits(text, at + 7, 2);
  if (!hour || !minute || !second || text[at + 3] != ':' || text[at + 6] != ':' || text[at + 9] != ' ')
    return std::nullopt;
  at += 10;
  const char sign = text[at];
  const auto zoneHours = digits(text, at + 1, 2);
  const auto zoneMinutes = digits(text, at + 3, 2);
  if ((sign != '+' && sign != '-') || !zoneHours || !zoneMinutes) return std::nullopt;
  // A second of 60 admits a leap second; days such as 31-Feb are left to date.ok() below.
  if (*hour > 23 || *minute > 59 || *second > 60 || *zoneMinutes > 59) return std::nullopt;
  const year_month_day date{year(*yearNumber), month(monthNumber), day(static_cast<unsigned>(*dayOfMonth))};
  if (!date.ok()) return std::nullopt;
  const minutes offset = hours(*zoneHours) + minutes(*zoneMinutes);
  // local is the zone's wall-clock time: 02:44:25 at -0700 becomes 09:44:25 UTC.
  const auto local = sys_days(date) + hours(*hour) + minutes(*minute) + seconds(*second);
  // The zone says how far local time is ahead of UTC.
  return time_point_cast<system_clock::duration>(sign == '+' ? local - offset : local + offset);
}

}  // namespace vusk::mail::imap
