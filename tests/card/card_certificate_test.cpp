// Whether a card certificate is the signing one depends on its key usage alone: a damaged or
// duplicated other extension must not hide nonRepudiation (OpenSSL marks such a certificate invalid
// as a whole).
#include "card/card_certificate.h"
#include "card_test_support.h"

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// One extension as it is stored: OID and the bytes inside extnValue, whatever they hold.
struct RawExtension {
  const char *oid;
  Bytes value;
};

const RawExtension kNonRepudiation{"2.5.29.15", {0x03, 0x02, 0x06, 0x40}};
const RawExtension kDigitalSignature{"2.5.29.15", {0x03, 0x02, 0x07, 0x80}};
const RawExtension kBasicConstraints{"2.5.29.19", {0x30, 0x00}};
// A CRL distribution point whose value is not a DistributionPoints SEQUENCE.
const RawExtension kUnreadableCrlPoints{"2.5.29.31", {0x30, 0x05, 0xA0}};

// A certificate signed with a fresh P-256 key, carrying exactly `extensions` in order.
Bytes certificateWith(const std::vector<RawExtension> &extensions) {
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  const std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
  X509 *x = certificate.get();
  if (!key || !x) throw std::runtime_error("OpenSSL allocation failed");
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 3);
  X509_gmtime_adj(X509_getm_notBefore(x), 0);
  X509_gmtime_adj(X509_getm_notAfter(x), 3600);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char *>("Signer"), -1, -1, 0);
  X509_set_issuer_name(x, X509_get_subject_name(x));
  X509_set_pubkey(x, key.get());
  for (const RawExtension &e : extensions) {
    const std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> oid(OBJ_txt2obj(e.oid, 1), ASN1_OBJECT_free);
    const std::unique_ptr<ASN1_OCTET_STRING, decltype(&ASN1_OCTET_STRING_free)> value(ASN1_OCTET_STRING_new(),
                                                                                      ASN1_OCTET_STRING_free);
    ASN1_OCTET_STRING_set(value.get(), e.value.data(), static_cast<int>(e.value.size()));
    X509_EXTENSION *extension = X509_EXTENSION_create_by_OBJ(nullptr, oid.get(), 0, value.get());
    X509_add_ext(x, extension, -1); // duplicates are kept: that is the point of some cases
    X509_EXTENSION_free(extension);
  }
  if (X509_sign(x, key.get(), EVP_sha256()) == 0) throw std::runtime_error("X509_sign failed");
  unsigned char *der = nullptr;
  const int length = i2d_X509(x, &der);
  Bytes out(der, der + length);
  OPENSSL_free(der);
  return out;
}

TEST(CardCertificateKeyUsage, NonRepudiationFromTheKeyUsageAlone) {
  struct Case {
    const char *name;
    std::vector<RawExtension> extensions;
    bool nonRepudiation;
  };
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
    ASSERT_TRUE(certificate) << "OpenSSL reads it as a certificate";
    EXPECT_EQ(certificate->hasNonRepudiation(), c.nonRepudiation);
  }
}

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
