/*
 * Checks the path from an encoded ASN.1 time to the dates shown to a user. asn1Time is tested on
 * single elements and answers nullopt for text it can't read, while validity works on whole
 * certificates and throws DER::DERError. Most certificates come from CertBuilder, which can hold
 * broken times; the last test takes one made by OpenSSL. That test also changes the time zone of
 * the process for a moment.
 */
#include "asn1/validity.h"
#include "cert_builder.h"
#include "common/time_format.h"
#include "openssl_certificate.h"
#include "support/pki_fixture.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using namespace CertBuilder;

// Counts whole seconds because a 64-bit nanosecond count ends in 2262 and could not hold the year
// 9999. The optional lets the result stand beside nullopt in the table.
std::optional<sys_seconds> at(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  return sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s);
}

// Wraps the text unchecked, so malformed times can be encoded too.
Bytes utc(std::string_view text) { return DER::tlv(DER::Tag::utcTime, asBytes(text)); }
Bytes generalized(std::string_view text) { return DER::tlv(DER::Tag::generalizedTime, asBytes(text)); }

TEST(Asn1Time, Cases) {
  struct Case {
    const char *name;
    Bytes element;
    std::optional<sys_seconds> time;
  };
  // Offsets are dropped, not applied: 12:00:05+0300 stays 12:00:05 and does not become 09:00:05.
  // Length alone can't decide whether a time is complete: "2403011200+0100" has fifteen characters
  // but no seconds, and "2024030112000Z" has fourteen characters but only thirteen digits.
  const Case cases[] = {
      {"UTCTime", utc("240301120005Z"), at(2024, 3, 1, 12, 0, 5)},
      {"UTCTime YY 49 is 2049", utc("491231235959Z"), at(2049, 12, 31, 23, 59, 59)},
      {"UTCTime YY 50 is 1950", utc("500101000000Z"), at(1950, 1, 1, 0, 0, 0)},
      {"UTCTime zone offset ignored", utc("240301120005+0300"), at(2024, 3, 1, 12, 0, 5)},
      {"UTCTime without seconds", utc("2403011200Z"), std::nullopt},
      {"UTCTime without seconds with offset", utc("2403011200+0100"), std::nullopt},
      {"UTCTime eleven characters", utc("24030112000"), std::nullopt},
      {"UTCTime non-digit year", utc("2X0301120005Z"), std::nullopt},
      {"UTCTime month 13", utc("241301120005Z"), std::nullopt},
      {"UTCTime 30 February", utc("240230120005Z"), std::nullopt},
      {"UTCTime 29 February of a leap year", utc("240229000000Z"), at(2024, 2, 29, 0, 0, 0)},
      {"UTCTime hour 24", utc("240301240000Z"), std::nullopt},
      {"GeneralizedTime", generalized("20400101000000Z"), at(2040, 1, 1, 0, 0, 0)},
      {"GeneralizedTime fraction ignored", generalized("20240301120005.123Z"), at(2024, 3, 1, 12, 0, 5)},
      {"GeneralizedTime zone ignored", generalized("20240301120005-0500"), at(2024, 3, 1, 12, 0, 5)},
      {"GeneralizedTime without zone", generalized("20240301120005"), at(2024, 3, 1, 12, 0, 5)},
      {"GeneralizedTime thirteen digits", generalized("2024030112000Z"), std::nullopt},
      {"GeneralizedTime before 1970", generalized("19491231235959Z"), at(1949, 12, 31, 23, 59, 59)},
      {"GeneralizedTime 9999: no end, kept exactly", generalized("99991231235959Z"), at(9999, 12, 31, 23, 59, 59)},
      {"GeneralizedTime after the nanosecond clock's end", generalized("22620412000000Z"), at(2262, 4, 12, 0, 0, 0)},
      {"GeneralizedTime before the nanosecond clock's start", generalized("10000101000000Z"), at(1000, 1, 1, 0, 0, 0)},
      {"GeneralizedTime year 0000", generalized("00000101000000Z"), at(0, 1, 1, 0, 0, 0)},
      {"other element", DER::tlv(0x0C, asBytes("20240301120005Z")), std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SignatureVerifier::asn1Time(DER::parse(c.element)), c.time);
  }
}

TEST(CertificateValidity, ReadsBothTimes) {
  Parts p;
  // One time of each type, since the two may be mixed in one certificate: UTCTime can't express
  // years from 2050 on.
  p.validity = DER::sequence({utc("240101000000Z"), generalized("20500101000000Z")});
  const auto validity = SignatureVerifier::validity(X509Cert(certificate(p)));
  EXPECT_EQ(validity.notBefore, at(2024, 1, 1, 0, 0, 0));
  EXPECT_EQ(validity.notAfter, at(2050, 1, 1, 0, 0, 0));
  // Without the version element, validity moves from the fifth place in the TBS to the fourth, so
  // a reader with a fixed index would take the wrong element.
  p.withVersion = false;
  EXPECT_EQ(SignatureVerifier::validity(X509Cert(certificate(p))).notBefore, at(2024, 1, 1, 0, 0, 0))
      << "version 1 certificate";
}

TEST(CertificateValidity, EndedBeforeComparesExactly) {
  Parts p;
  p.validity = DER::sequence({utc("240101000000Z"), generalized("99991231235959Z")});
  const auto noEnd = SignatureVerifier::validity(X509Cert(certificate(p)));
  EXPECT_FALSE(noEnd.endedBefore(system_clock::now()));
  // The comparison must not convert notAfter to the clock's own unit: in nanoseconds the year 9999
  // overflows, and the end could seem to lie in the past.
  EXPECT_FALSE(noEnd.endedBefore(system_clock::time_point::max())) << "the clock's last point is in 2262";

  const SignatureVerifier::Validity endsAtNoon{sys_days(year(2024) / 1 / 1), sys_days(year(2024) / 6 / 1) + 12h};
  const system_clock::time_point noon = sys_days(year(2024) / 6 / 1) + 12h;
  EXPECT_FALSE(endsAtNoon.endedBefore(noon)) << "the last second itself is inside";
  // Cutting the moment down to whole seconds first would make it equal to notAfter and lose this
  // case.
  EXPECT_TRUE(endsAtNoon.endedBefore(noon + 1ns)) << "a fraction later is not";
  EXPECT_FALSE(endsAtNoon.endedBefore(noon - 1ns));
}

TEST(CertificateValidity, Failures) {
  struct Case {
    const char *name;
    Bytes validity;
  };
  const Case cases[] = {
      {"UTCTime without seconds", DER::sequence({utc("2401010000Z"), utc("340101000000Z")})},
      {"one time only", DER::sequence({utc("240101000000Z")})},
      {"not a time", DER::sequence({utc("240101000000Z"), DER::integer(5)})},
      {"empty", hx("30 00")},
      {"a third time", DER::sequence({utc("240101000000Z"), utc("340101000000Z"), utc("350101000000Z")})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Parts p;
    p.validity = c.validity;
    // The X509Cert is built inside the checked expression, so a refusal by its constructor counts
    // as well.
    EXPECT_THROW(SignatureVerifier::validity(X509Cert(certificate(p))), DER::DERError);
  }
}

// What the `certificate` reply, the QR text and the card's expiry message show for such a certificate.
TEST(CertificateValidity, NoEndDateReadsAsTheLastDayOf9999) {
  // RFC 5280's "no well-defined expiration date".
  const Bytes der = OpenSSLCertificate::make({.notAfter = "99991231235959Z"});
  const auto validity = SignatureVerifier::validity(X509Cert(der));
  // Only notAfter was set above, so this is the default start from Fields.
  EXPECT_EQ(TimeFormat::isoUtc(validity.notBefore), "2024-01-01T00:00:00Z");
  EXPECT_EQ(TimeFormat::isoUtc(validity.notAfter), "9999-12-31T23:59:59Z");
  {
    // localDay depends on the zone of the process. East of UTC, 23:59:59Z already falls on 1
    // January 10000, so the zone is pinned, and tzset makes the C library read the new TZ.
    ScopedEnvironment zone("TZ", "UTC0");
    tzset();
    EXPECT_EQ(TimeFormat::localDay(validity.notAfter), "31.12.9999");
  }
  // Called once zone is gone, so that the C library reads TZ again and does not keep UTC0 for
  // later tests.
  tzset();
  EXPECT_FALSE(validity.endedBefore(system_clock::now()));
}

} // namespace
