/*
 * Converts certificate times to whole UTC seconds. validity takes the Validity field from
 * TbsCertificate::read and calls readTime twice on one cursor; readTime picks the element and
 * asn1Time reduces either form to 14 digits for parseDigits. Bad text travels as an empty optional
 * up to readTime, which turns it into DER::DERError.
 */
#include "validity.h"

#include "common/utf8.h"
#include "der_cursor.h"
#include "tbs_certificate.h"

#include <algorithm>
#include <string>

namespace SignatureVerifier {

namespace {

constexpr std::size_t kDateDigits = 14;    // yyyyMMddHHmmss
constexpr std::size_t kUtcTimeDigits = 12; // yyMMddHHmmss
constexpr int kUtcTimeCenturyPivot = 50;   // RFC 5280: YY below 50 is 20YY

// Strict reading of "yyyyMMddHHmmss" in UTC; nothing unless every field is in range.
std::optional<std::chrono::sys_seconds> parseDigits(std::string_view text) {
  // Must come before number(), which subtracts '0' without checking and indexes up to position 13.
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
  // date.ok() rejects days the calendar lacks, such as 20230230. A leap second written as 60 is
  // refused too.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return sys_days(date) + hours(hour) + minutes(minute) + seconds(second);
}

// Time ::= CHOICE { utcTime UTCTime, generalTime GeneralizedTime }, as a point in time.
std::chrono::sys_seconds readTime(DER::Cursor &cursor) {
  // Tries UTCTime first; when it is absent, the read demands a GeneralizedTime and throws for
  // anything else.
  const auto utc = cursor.optional(DER::Tag::utcTime);
  const auto time = asn1Time(utc ? *utc : cursor.read(DER::Tag::generalizedTime));
  if (!time) throw DER::DERError();
  return *time;
}

} // namespace

std::optional<std::chrono::sys_seconds> asn1Time(const DER::View &time) {
  const std::string text = utf8Text(time.content);
  if (time.tag == DER::Tag::generalizedTime) {
    if (text.size() < kDateDigits) return std::nullopt;
    // 99991231235959Z is cut to 99991231235959, which drops the zone suffix.
    return parseDigits(std::string_view(text).substr(0, kDateDigits));
  }
  if (time.tag == DER::Tag::utcTime) {
    if (text.size() < kUtcTimeDigits) return std::nullopt;
    const std::string_view yy = std::string_view(text).substr(0, 2);
    // Only the two year digits are checked here, because the arithmetic below relies on them;
    // parseDigits checks the rest.
    if (!std::all_of(yy.begin(), yy.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    const int year = (yy[0] - '0') * 10 + (yy[1] - '0');
    // 491231235959Z becomes 20491231235959, while 500101000000Z becomes 19500101000000.
    const std::string full = (year < kUtcTimeCenturyPivot ? "20" : "19") + text.substr(0, kUtcTimeDigits);
    return parseDigits(full);
  }
  return std::nullopt;
}

std::optional<std::chrono::sys_seconds> asn1Time(const DER::Node &time) { return asn1Time(time.view()); }

Validity validity(const X509Cert &certificate) {
  // Validity ::= SEQUENCE { notBefore Time, notAfter Time }
  DER::Cursor times(TbsCertificate::read(certificate.tbs).validity.content);
  // Both calls advance the same cursor, so notBefore has to be read first.
  const auto notBefore = readTime(times);
  const auto notAfter = readTime(times);
  times.finish();
  return {notBefore, notAfter};
}

} // namespace SignatureVerifier
