#include "validity.h"

#include "common/utf8.h"

#include <algorithm>
#include <string>

namespace SignatureVerifier {

namespace {

using TimePoint = std::chrono::system_clock::time_point;

constexpr std::size_t kDateDigits = 14;    // yyyyMMddHHmmss
constexpr std::size_t kUtcTimeDigits = 12; // yyMMddHHmmss
constexpr int kUtcTimeCenturyPivot = 50;   // RFC 5280: YY below 50 is 20YY
constexpr std::size_t kValidityIndex = 3;  // serial, signature, issuer, validity

// Strict reading of "yyyyMMddHHmmss" in UTC; nothing unless every field is in range.
std::optional<TimePoint> parseDigits(std::string_view text) {
  if (text.size() != kDateDigits || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const auto number = [&](std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  using namespace std::chrono;
  const year_month_day date{year(number(0, 4)), month(static_cast<unsigned>(number(4, 2))),
                            day(static_cast<unsigned>(number(6, 2)))};
  const int hour = number(8, 2), minute = number(10, 2), second = number(12, 2);
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const sys_seconds exact = sys_days(date) + hours(hour) + minutes(minute) + seconds(second);
  // The clock counts nanoseconds in 64 bits (years 1677 to 2262); certificates say 9999 for "no end".
  constexpr auto latest = time_point_cast<seconds>(TimePoint::max());
  constexpr auto earliest = time_point_cast<seconds>(TimePoint::min());
  if (exact >= latest) return TimePoint::max();
  if (exact <= earliest) return TimePoint::min();
  return TimePoint(exact);
}

} // namespace

std::optional<TimePoint> asn1Time(const DER::View &time) {
  const std::string text = utf8Text(time.content);
  if (time.tag == DER::Tag::generalizedTime) {
    if (text.size() < kDateDigits) return std::nullopt;
    return parseDigits(std::string_view(text).substr(0, kDateDigits));
  }
  if (time.tag == DER::Tag::utcTime) {
    if (text.size() < kUtcTimeDigits) return std::nullopt;
    const std::string_view yy = std::string_view(text).substr(0, 2);
    if (!std::all_of(yy.begin(), yy.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    const int year = (yy[0] - '0') * 10 + (yy[1] - '0');
    const std::string full = (year < kUtcTimeCenturyPivot ? "20" : "19") + text.substr(0, kUtcTimeDigits);
    return parseDigits(full);
  }
  return std::nullopt;
}

std::optional<TimePoint> asn1Time(const DER::Node &time) { return asn1Time(time.view()); }

Validity validity(const X509Cert &certificate) {
  auto fields = DER::parseAllViews(DER::parseView(certificate.tbs).content);
  if (!fields.empty() && fields[0].tag == DER::Tag::context0) fields.erase(fields.begin());
  if (fields.size() <= kValidityIndex) throw DER::DERError();
  const auto times = DER::parseAllViews(fields[kValidityIndex].content);
  if (times.size() < 2) throw DER::DERError();
  const auto notBefore = asn1Time(times[0]);
  const auto notAfter = asn1Time(times[1]);
  if (!notBefore || !notAfter) throw DER::DERError();
  return {*notBefore, *notAfter};
}

} // namespace SignatureVerifier
