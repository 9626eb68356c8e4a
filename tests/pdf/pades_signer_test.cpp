/*
 * Checks how the end of a certificate's validity is read, using DER built by hand. tlv wraps
 * content in a tag and a length, concat joins siblings, and certificate nests them in the field
 * order of X.509. Well-formed ends are compared with an instant from at, and malformed ones must
 * throw DER::DERError.
 */
#include "pdf/pades_signer.h"

#include "asn1/der.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The length is written as one byte in DER short form, so content must stay at or below 127 bytes;
// 128 would read as the start of a long-form length.
Bytes tlv(std::uint8_t tag, const Bytes &content) {
  Bytes out{tag, static_cast<std::uint8_t>(content.size())};
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto &part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes text(std::string_view value) { return Bytes(value.begin(), value.end()); }

// A certificate of empty names and placeholder key and signature, with the given end time.
Bytes certificate(std::uint8_t timeTag, std::string_view end, bool withVersion = true) {
  const Bytes validity = tlv(0x30, concat({tlv(0x17, text("250101000000Z")), tlv(timeTag, text(end))}));
  // The version field is optional in X.509. Leaving it out moves the validity one place forward,
  // so both layouts need a case.
  const Bytes version = withVersion ? tlv(0xA0, tlv(0x02, {2})) : Bytes();
  const Bytes algorithm = tlv(0x30, tlv(0x06, {0x2A, 0x03}));
  const Bytes keyInfo = tlv(0x30, concat({algorithm, tlv(0x03, {0})}));
  const Bytes tbs =
      tlv(0x30, concat({version, tlv(0x02, {7}), algorithm, tlv(0x30, {}), validity, tlv(0x30, {}), keyInfo}));
  return tlv(0x30, concat({tbs, algorithm, tlv(0x03, {0})}));
}

std::chrono::sys_seconds at(int year, unsigned month, unsigned day, int hour, int minute, int second) {
  return std::chrono::sys_days{std::chrono::year{year} / month / day} + std::chrono::hours{hour} +
         std::chrono::minutes{minute} + std::chrono::seconds{second};
}

TEST(PadesSigner, NotAfter) {
  EXPECT_EQ(PadesSigner::notAfter(certificate(0x17, "491231235959Z")), at(2049, 12, 31, 23, 59, 59));
  // UTCTime has two-digit years that split at 50: 49 is 2049, but 50 is 1950.
  EXPECT_EQ(PadesSigner::notAfter(certificate(0x17, "500101000000Z")), at(1950, 1, 1, 0, 0, 0));
  EXPECT_EQ(PadesSigner::notAfter(certificate(0x18, "20501231120000Z", false)), at(2050, 12, 31, 12, 0, 0));
  EXPECT_EQ(PadesSigner::notAfter(certificate(0x18, "20501231120000.5Z")), at(2050, 12, 31, 12, 0, 0));
  EXPECT_EQ(PadesSigner::notAfter(certificate(0x18, "99991231235959Z")), at(9999, 12, 31, 23, 59, 59)) << "no end";

  // In order: no seconds in either time form, letters among the digits, a certificate that ends
  // after its first integer, and a tag without a length.
  for (const Bytes &bad : {certificate(0x17, "4912312359Z"), certificate(0x18, "205012311200Z"),
                           certificate(0x17, "49AB31235959Z"), tlv(0x30, tlv(0x30, tlv(0x02, {1}))), Bytes{0x30}})
    EXPECT_THROW(PadesSigner::notAfter(bad), DER::DERError);
}

} // namespace
