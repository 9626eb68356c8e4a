// Whether a card certificate is the signing one depends on its key usage alone: a damaged or
// duplicated other extension must not hide nonRepudiation (OpenSSL marks such a certificate invalid
// as a whole).
#include "asn1/openssl_certificate.h"
#include "card/card_certificate.h"
#include "card_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using OpenSSLCertificate::RawExtension;

// One octet with six unused bits, 0100 0000, so bit 1, nonRepudiation, is set. The next constant
// has seven unused bits and sets bit 0 alone.
const RawExtension kNonRepudiation{"2.5.29.15", {0x03, 0x02, 0x06, 0x40}};
const RawExtension kDigitalSignature{"2.5.29.15", {0x03, 0x02, 0x07, 0x80}};
const RawExtension kBasicConstraints{"2.5.29.19", {0x30, 0x00}};
// A CRL distribution point whose value is not a DistributionPoints SEQUENCE.
const RawExtension kUnreadableCrlPoints{"2.5.29.31", {0x30, 0x05, 0xA0}};

// Takes a list and not a map, so that a case can name the same OID twice.
Bytes certificateWith(std::vector<RawExtension> extensions) {
  return OpenSSLCertificate::make({.extensions = std::move(extensions)});
}

TEST(CardCertificateKeyUsage, NonRepudiationFromTheKeyUsageAlone) {
  struct Case {
    const char *name;
    std::vector<RawExtension> extensions;
    bool nonRepudiation;
  };
  // The unreadable key usage has tag 04, an OCTET STRING, where a BIT STRING has 03, so its 40
  // must not be read as key usage bits.
  const Case cases[] = {
      {"nonRepudiation", {kNonRepudiation}, true},
      {"nonRepudiation and a duplicated other extension",
       {kBasicConstraints, kNonRepudiation, kBasicConstraints},
       true},
      {"nonRepudiation and an unreadable CRL distribution point", {kNonRepudiation, kUnreadableCrlPoints}, true},
      {"digitalSignature only", {kDigitalSignature}, false},
      {"digitalSignature with a damaged other extension", {kDigitalSignature, kUnreadableCrlPoints}, false},
      {"no key usage", {kBasicConstraints}, false},
      {"unreadable key usage", {{"2.5.29.15", {0x04, 0x01, 0x40}}}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto certificate = CardCertificate::parse(certificateWith(c.extensions));
    // Stops the test on failure, because the next line dereferences the result.
    ASSERT_TRUE(certificate) << "OpenSSL reads it as a certificate";
    EXPECT_EQ(certificate->hasNonRepudiation(), c.nonRepudiation);
  }
}

// The token lists the authentication certificate first, and each certificate has a private key
// with its own id, 02 or 01. So neither taking the first certificate nor looking for one with a
// key leads to the right answer; nonRepudiation has to be read despite the repeated extension.
TEST_F(CardLayerTest, SigningCertificateWithADuplicatedExtensionIsStillChosen) {
  const Bytes authentication = makeCertificate({.commonName = "Auth", .nonRepudiation = false});
  const Bytes signing = certificateWith({kBasicConstraints, kNonRepudiation, kBasicConstraints});
  FakeToken token;
  token.objects = {certificateObject(authentication, Bytes{0x02}), certificateObject(signing, Bytes{0x01}),
                   keyObject(Bytes{0x02}), keyObject(Bytes{0x01})};
  fake().behaviour.tokens.push_back(token);
  EXPECT_EQ(Pkcs11::certificate().der(), signing) << "not the authentication certificate that comes first";
}

} // namespace
