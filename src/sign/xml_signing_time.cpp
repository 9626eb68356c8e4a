/*
 * Turns a date-time text with a zone into a moment in UTC, or into nothing. parse trims white
 * space, matches the fixed 19-character front against kShape, and lets offsetOf read what is left
 * as the zone. Calendar and clock ranges are checked last. number reports no errors, so a shape
 * check has to come before each call to it.
 */
#include "xml_signing_time.h"

#include <charconv>

namespace XMLSigningTime {

namespace {

constexpr std::string_view kSpace = " \t\r\n\f\v";
constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd";

// The `length` digits at `at`, which the shape check has already proved to be digits.
int number(std::string_view text, std::size_t at, std::size_t length) {
  int value = 0;
  std::from_chars(text.data() + at, text.data() + at + length, value);
  return value;
}

bool hasShape(std::string_view text, std::string_view shape) {
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    // A 'd' in the shape stands for one ASCII digit; other shape characters must match exactly.
    if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return false;
  }
  return true;
}

// The zone's offset east of UTC, or nothing when it is neither "Z" nor "+hh:mm" / "-hh:mm".
std::optional<std::chrono::minutes> offsetOf(std::string_view zone) {
  if (zone == "Z") return std::chrono::minutes(0);
  if (zone.empty() || (zone[0] != '+' && zone[0] != '-') || !hasShape(zone.substr(1), "dd:dd")) return std::nullopt;
  const int hours = number(zone, 1, 2), minutes = number(zone, 4, 2);
  if (hours > 23 || minutes > 59) return std::nullopt;
  const std::chrono::minutes offset(hours * 60 + minutes);
  return zone[0] == '-' ? -offset : offset;
}

} // namespace

std::optional<std::chrono::sys_seconds> parse(std::string_view text) {
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
  if (text.size() < kShape.size() || !hasShape(text.substr(0, kShape.size()), kShape)) return std::nullopt;
  const auto offset = offsetOf(text.substr(kShape.size()));
  if (!offset) return std::nullopt;

  using namespace std::chrono;
  const year_month_day day{year(number(text, 0, 4)), month(number(text, 5, 2)), std::chrono::day(number(text, 8, 2))};
  const int hour = number(text, 11, 2), minute = number(text, 14, 2), second = number(text, 17, 2);
  // The shape lets 2024-02-30 and 25:00:00 through; they stop here, as does a leap second written
  // as 60.
  if (!day.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  // The offset counts east of UTC, so it is subtracted: 01:30:00+03:00 becomes 22:30:00 on the
  // previous day.
  return sys_days(day) + hours(hour) + minutes(minute) + seconds(second) - *offset;
}

} // namespace XMLSigningTime
