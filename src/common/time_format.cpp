/*
 * Turns points in time into fixed-layout texts by splitting them into calendar fields and printing
 * those with snprintf. UTC fields come from chrono's calendar arithmetic, local ones from the C
 * library's zone rules, and both fill the same structure, so each format picks its source and
 * layout independently.
 */
#include "time_format.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace TimeFormat {

namespace {

constexpr int kCenturyYears = 100;
constexpr int kTmYearBase = 1900; // struct tm counts years from 1900
constexpr long kSecondsPerMinute = 60;
constexpr long kMinutesPerHour = 60;

// A time split into the calendar fields the formats print, and the zone's offset from UTC.
struct Fields {
  int year, month, day, hour, minute, second;
  long offsetSeconds;
};

Fields utc(std::chrono::sys_seconds time) {
  using namespace std::chrono;
  // Rounds down rather than toward zero, so one second before 1970 becomes 1969-12-31 with a clock
  // of 23:59:59.
  const sys_days day = floor<days>(time);
  const year_month_day date(day);
  const hh_mm_ss clock(time - day);
  return {static_cast<int>(date.year()),
          static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day())),
          static_cast<int>(clock.hours().count()),
          static_cast<int>(clock.minutes().count()),
          static_cast<int>(clock.seconds().count()),
          0};
}

// The C library's zone rules (TZ, /etc/localtime); its 64-bit time_t holds any year up to 9999.
Fields local(std::chrono::sys_seconds time) {
  const auto seconds = static_cast<std::time_t>(time.time_since_epoch().count());
  std::tm parts{};
  localtime_r(&seconds, &parts);
  // The C library counts months from 0, and its offset is in seconds east of UTC, with daylight
  // saving included when it applies at that moment.
  return {parts.tm_year + kTmYearBase,
          parts.tm_mon + 1,
          parts.tm_mday,
          parts.tm_hour,
          parts.tm_min,
          parts.tm_sec,
          parts.tm_gmtoff};
}

// Each format must print at most 63 characters, since snprintf returns the full length even when
// it cuts the text; the longest here, with milliseconds, takes 24 for a four-digit year. Values
// pass through C varargs, so their types must match the format, as with long and %ld.
template <typename... Values> std::string printed(const char *format, Values... values) {
  char text[64];
  const int length = std::snprintf(text, sizeof text, format, values...);
  return std::string(text, static_cast<std::size_t>(length));
}

} // namespace

std::string isoUtc(std::chrono::sys_seconds time) {
  const Fields f = utc(time);
  return printed("%04d-%02d-%02dT%02d:%02d:%02dZ", f.year, f.month, f.day, f.hour, f.minute, f.second);
}

std::string isoUtcMilliseconds(std::chrono::sys_time<std::chrono::milliseconds> time) {
  using namespace std::chrono;
  // Rounding down keeps the remainder within 0 to 999 before 1970 too: -1 ms prints as second 59
  // and .999.
  const sys_seconds second = floor<seconds>(time);
  const Fields f = utc(second);
  return printed("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", f.year, f.month, f.day, f.hour, f.minute, f.second,
                 static_cast<int>((time - second).count()));
}

std::string journalTime(std::chrono::sys_seconds time) {
  const Fields f = local(time);
  return printed("%04d-%02d-%02d %02d:%02d:%02d", f.year, f.month, f.day, f.hour, f.minute, f.second);
}

std::string localDay(std::chrono::sys_seconds time) {
  const Fields f = local(time);
  return printed("%02d.%02d.%04d", f.day, f.month, f.year);
}

std::string localMinute(std::chrono::sys_seconds time) {
  const Fields f = local(time);
  return printed("%02d.%02d.%04d %02d:%02d", f.day, f.month, f.year, f.hour, f.minute);
}

std::string pdfDate(std::chrono::sys_seconds time) {
  const Fields f = local(time);
  // The sign is printed separately, so the division works on the absolute value: -12600 seconds
  // gives 210 minutes and prints as -03'30'.
  const long minutes = std::labs(f.offsetSeconds) / kSecondsPerMinute;
  return printed("D:%04d%02d%02d%02d%02d%02d%c%02ld'%02ld'", f.year, f.month, f.day, f.hour, f.minute, f.second,
                 f.offsetSeconds < 0 ? '-' : '+', minutes / kMinutesPerHour, minutes % kMinutesPerHour);
}

std::string utcTimeDigits(std::chrono::sys_seconds time) {
  const Fields f = utc(time);
  // Only the last two digits of the year are kept, so 1950 and 2050 both print 50; the caller must
  // know that the year suits this form.
  return printed("%02d%02d%02d%02d%02d%02dZ", f.year % kCenturyYears, f.month, f.day, f.hour, f.minute, f.second);
}

} // namespace TimeFormat
