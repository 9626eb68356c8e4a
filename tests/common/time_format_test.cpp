/*
 * Checks each TimeFormat function against fixed texts, with the local zone set through TZ for one
 * case at a time. Times are built in UTC by a helper, so an expected text differs from its input
 * only by the zone's offset and the format. The cases lean on the edges: years 0 and 9999, times
 * before 1970, and offsets that change the day.
 */
#include "common/time_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

namespace {

using namespace std::chrono;

// Sets TZ for the life of the guard.
class TimeZone {
public:
  explicit TimeZone(const char *zone) {
    // The old value is copied because setenv may invalidate the pointer getenv returned.
    if (const char *old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    // Makes the C library read TZ again; local time conversions may otherwise keep using the
    // previous zone.
    tzset();
  }
  ~TimeZone() {
    // An unset TZ is restored as unset, since an empty one means something else to the C library.
    old_ ? setenv("TZ", old_->c_str(), 1) : unsetenv("TZ");
    tzset();
  }

private:
  std::optional<std::string> old_;
};

sys_seconds at(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  return sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s);
}

const sys_seconds kMorning = at(2025, 1, 15, 7, 30, 0);
const sys_seconds kNoEnd = at(9999, 12, 31, 23, 59, 59); // a certificate without an end date

TEST(TimeFormat, EveryFormat) {
  struct Case {
    const char *name;
    std::function<std::string(sys_seconds)> format;
    const char *zone;
    sys_seconds time;
    const char *text;
  };
  // POSIX zone strings count hours west of UTC, so "<+03>-3" is three hours ahead and "EST5" five
  // behind: 07:30 UTC becomes 10:30 and 02:30. For the year 9999 end, three hours ahead already
  // falls in year 10000.
  const Case cases[] = {
      {"ISO 8601 UTC whatever the local zone", TimeFormat::isoUtc, "Europe/Istanbul", at(2024, 1, 2, 3, 4, 5),
       "2024-01-02T03:04:05Z"},
      {"ISO 8601 UTC of year 9999", TimeFormat::isoUtc, "UTC0", kNoEnd, "9999-12-31T23:59:59Z"},
      {"ISO 8601 UTC of year 0000", TimeFormat::isoUtc, "UTC0", at(0, 1, 1, 0, 0, 0), "0000-01-01T00:00:00Z"},
      {"ISO 8601 UTC before 1970", TimeFormat::isoUtc, "UTC0", at(1950, 1, 1, 0, 0, 0), "1950-01-01T00:00:00Z"},
      {"long ISO 8601 UTC of a whole second", TimeFormat::isoUtcMilliseconds, "Europe/Istanbul",
       at(2026, 1, 31, 12, 0, 0), "2026-01-31T12:00:00.000Z"},
      {"long ISO 8601 UTC of year 9999", TimeFormat::isoUtcMilliseconds, "UTC0", kNoEnd, "9999-12-31T23:59:59.000Z"},
      {"journal in local time", TimeFormat::journalTime, "<+03>-3", kMorning, "2025-01-15 10:30:00"},
      {"journal west of UTC crosses the day", TimeFormat::journalTime, "EST5", at(2025, 1, 1, 2, 0, 0),
       "2024-12-31 21:00:00"},
      {"local day", TimeFormat::localDay, "<+03>-3", kMorning, "15.01.2025"},
      {"local day of year 9999", TimeFormat::localDay, "UTC0", kNoEnd, "31.12.9999"},
      {"local day of year 9999 west of UTC", TimeFormat::localDay, "EST5", kNoEnd, "31.12.9999"},
      {"local day of year 9999 east of UTC is the next day", TimeFormat::localDay, "<+03>-3", kNoEnd, "01.01.10000"},
      {"local minute", TimeFormat::localMinute, "<+03>-3", kMorning, "15.01.2025 10:30"},
      {"PDF date in UTC", TimeFormat::pdfDate, "UTC0", kMorning, "D:20250115073000+00'00'"},
      {"PDF date east of UTC", TimeFormat::pdfDate, "<+03>-3", kMorning, "D:20250115103000+03'00'"},
      {"PDF date west of UTC", TimeFormat::pdfDate, "EST5", kMorning, "D:20250115023000-05'00'"},
      {"PDF date with a half-hour offset", TimeFormat::pdfDate, "<+0530>-5:30", kMorning, "D:20250115130000+05'30'"},
      {"PDF date of year 9999", TimeFormat::pdfDate, "UTC0", kNoEnd, "D:99991231235959+00'00'"},
      {"UTCTime digits", TimeFormat::utcTimeDigits, "<+03>-3", at(2024, 3, 1, 12, 0, 5), "240301120005Z"},
      {"UTCTime digits of 1999", TimeFormat::utcTimeDigits, "UTC0", at(1999, 12, 31, 23, 59, 59), "991231235959Z"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Must be in place before the format call below, and its destructor restores TZ before the
    // next case.
    TimeZone zone(c.zone);
    EXPECT_EQ(c.format(c.time), c.text);
  }
}

// The fraction is cut from the second below it, before 1970 too, where the count is negative.
TEST(TimeFormat, LongIsoFormKeepsMilliseconds) {
  EXPECT_EQ(TimeFormat::isoUtcMilliseconds(at(2026, 1, 31, 12, 0, 0) + milliseconds(7)), "2026-01-31T12:00:00.007Z");
  // This is -1 s + 999 ms, a count of -1 ms. Rounding toward zero would give second 0 with a
  // fraction of -1; rounding down gives second -1 and 999.
  EXPECT_EQ(TimeFormat::isoUtcMilliseconds(at(1969, 12, 31, 23, 59, 59) + milliseconds(999)),
            "1969-12-31T23:59:59.999Z");
}

} // namespace
