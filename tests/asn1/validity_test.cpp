#include "asn1/validity.h"
#include "cert_builder.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace std::chrono;
using namespace CertBuilder;

std::optional<system_clock::time_point> at(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  return sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s);
}

Bytes utc(std::string_view text) { return DER::tlv(DER::Tag::utcTime, asBytes(text)); }
Bytes generalized(std::string_view text) { return DER::tlv(DER::Tag::generalizedTime, asBytes(text)); }

TEST(Asn1Time, Cases) {
  struct Case {
    const char *name;
    Bytes element;
    std::optional<system_clock::time_point> time;
  };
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
      {"GeneralizedTime 9999: no end", generalized("99991231235959Z"), system_clock::time_point::max()},
      {"GeneralizedTime before the clock's range", generalized("10000101000000Z"), system_clock::time_point::min()},
      {"GeneralizedTime 2262, inside the range", generalized("22620101000000Z"), at(2262, 1, 1, 0, 0, 0)},
      {"other element", DER::tlv(0x0C, asBytes("20240301120005Z")), std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SignatureVerifier::asn1Time(DER::parse(c.element)), c.time);
  }
}

TEST(CertificateValidity, ReadsBothTimes) {
  Parts p;
  p.validity = DER::sequence({utc("240101000000Z"), generalized("20500101000000Z")});
  const auto validity = SignatureVerifier::validity(X509Cert(certificate(p)));
  EXPECT_EQ(validity.notBefore, at(2024, 1, 1, 0, 0, 0));
  EXPECT_EQ(validity.notAfter, at(2050, 1, 1, 0, 0, 0));
  p.withVersion = false;
  EXPECT_EQ(SignatureVerifier::validity(X509Cert(certificate(p))).notBefore, at(2024, 1, 1, 0, 0, 0))
      << "version 1 certificate";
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
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Parts p;
    p.validity = c.validity;
    EXPECT_THROW(SignatureVerifier::validity(X509Cert(certificate(p))), DER::DERError);
  }
}

} // namespace
