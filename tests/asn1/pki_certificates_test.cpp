// Certificates made by openssl for the test PKI, read back by our own parser.
#include "asn1/oids.h"
#include "asn1/platform_signature.h"
#include "asn1/validity.h"
#include "asn1/x500.h"
#include "asn1/x509_cert.h"
#include "common/encoding.h"
#include "support/pki_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;
using namespace std::chrono;

// Strips line ends from the tail only, LF and CRLF alike, so one line of program output compares
// equal to a plain string. Spaces stay, and text made of nothing but line ends becomes empty.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// What `openssl x509 ARGS` prints for a DER certificate.
std::string opensslX509(const TestPKI &pki, const std::string &stem, const std::vector<std::string> &args) {
  TempDir work;
  // -noout leaves the encoded certificate out of the output, so the log holds just the fields that
  // args ask for.
  std::vector<std::string> command = {"openssl", "x509",     "-inform", "DER", "-in", pki.file(stem + ".cer").string(),
                                      "-noout",  "-nameopt", "utf8"};
  command.insert(command.end(), args.begin(), args.end());
  const auto log = work / "out.txt";
  // EXPECT, not ASSERT: gtest's ASSERT macros return without a value and don't compile in a
  // function returning a string. After a failure the log is still returned and shows up in the
  // caller's comparison.
  EXPECT_EQ(runProgram(command, log), 0);
  return trimmed(readFile(log));
}

// The names are encoded country first, so the .NET-style text lists them from CN back to C.
// ElementsAre with one matcher also demands that the list holds exactly one location.
TEST(PkiCertificates, SignerFieldsAndAddresses) {
  const TestPKI &pki = TestPKI::shared();
  const X509Cert signer(pki.der("signer-rsa"));
  EXPECT_EQ(X500::commonName(signer.subjectRaw), "Ayşe Yılmaz Test RSA");
  EXPECT_EQ(X500::dotNetString(signer.subjectRaw), "CN=Ayşe Yılmaz Test RSA, SERIALNUMBER=TCKTR-11111111110, C=TR");
  EXPECT_EQ(X500::commonName(signer.issuerRaw), "Test Issuing CA");
  EXPECT_EQ(X500::dotNetString(signer.issuerRaw), "CN=Test Issuing CA, O=Test PKI, C=TR");
  EXPECT_EQ(signer.signatureAlgorithm, OID::sha256WithRSA);
  EXPECT_THAT(signer.accessLocations(OID::accessOCSP), ElementsAre(pki.url("ocsp")));
  EXPECT_THAT(signer.accessLocations(OID::accessCAIssuers), ElementsAre(pki.url("issuing.cer")));
  EXPECT_THAT(signer.crlLocations(), ElementsAre(pki.url("issuing.crl")));
  EXPECT_TRUE(signer.extensions.contains("2.5.29.15")) << "keyUsage";
  EXPECT_TRUE(signer.extensions.contains("2.5.29.14")) << "subjectKeyIdentifier";

  const X509Cert issuing(pki.der("issuing"));
  EXPECT_THAT(issuing.accessLocations(OID::accessCAIssuers), ElementsAre(pki.url("root.cer")));
  // A certificate without an OCSP location gives an empty list; an exception would fail the test
  // too.
  EXPECT_THAT(issuing.accessLocations(OID::accessOCSP), ::testing::IsEmpty());
  EXPECT_THAT(issuing.crlLocations(), ElementsAre(pki.url("root.crl")));
}

// Compares two independent readings of the same DER file, then pins one serial whose leading octet
// matters.
TEST(PkiCertificates, SerialsAgreeWithOpenSSL) {
  const TestPKI &pki = TestPKI::shared();
  for (const std::string stem : {"root", "issuing", "signer-rsa", "signer-ec", "revoked", "expired", "tsa"}) {
    SCOPED_TRACE(stem);
    const X509Cert cert(pki.der(stem));
    // serialMagnitude keeps the sign octet that openssl leaves out of its output, so leading zeros
    // are skipped here: 00 A1 B2 becomes A1B2. The size check keeps the last octet, so a serial of
    // zero would still print as 00. The view points into cert, which lives to the end of the
    // round.
    BytesView magnitude = cert.serialMagnitude;
    while (magnitude.size() > 1 && magnitude[0] == 0) magnitude = magnitude.subspan(1);
    EXPECT_EQ("serial=" + hexUpper(magnitude), opensslX509(pki, stem, {"-serial"}));
  }
  const X509Cert revoked(pki.der("revoked"));
  // A1 has its top bit set, so DER needs the 00 in front to keep the INTEGER positive.
  EXPECT_EQ(revoked.serialMagnitude, (Bytes{0x00, 0xA1, 0xB2})) << "sign octet stays";
  // Takes the whole certificate, not the serial: 0xA1B2 is 161 * 256 + 178 = 41394.
  EXPECT_EQ(X500::decimalSerial(pki.der("revoked")), "41394");
}

TEST(PkiCertificates, Validity) {
  const TestPKI &pki = TestPKI::shared();
  const auto root = SignatureVerifier::validity(X509Cert(pki.der("root")));
  EXPECT_EQ(root.notBefore, sys_days(year(2020) / 1 / 1));
  EXPECT_EQ(root.notAfter, sys_days(year(2040) / 1 / 1));
  const auto expired = SignatureVerifier::validity(X509Cert(pki.der("expired")));
  EXPECT_EQ(expired.notAfter, sys_days(year(2021) / 1 / 1));
  const auto signer = SignatureVerifier::validity(X509Cert(pki.der("signer-ec")));
  // Compared with the clock and not with fixed dates, so signer-ec has to be within its period
  // whenever the test runs.
  EXPECT_LT(signer.notBefore, system_clock::now());
  EXPECT_GT(signer.notAfter, system_clock::now());
}

TEST(PkiCertificates, Bundles) {
  const TestPKI &pki = TestPKI::shared();
  // Vector equality checks the order as well: issuing comes first, then root. A lone DER
  // certificate must give a list of one, and PEM text an empty list instead of an exception.
  EXPECT_EQ(X509Cert::parseBundle(pki.bytes("chain.p7c")),
            (std::vector<X509Cert>{X509Cert(pki.der("issuing")), X509Cert(pki.der("root"))}));
  EXPECT_EQ(X509Cert::parseBundle(pki.der("root")), std::vector<X509Cert>{X509Cert(pki.der("root"))});
  EXPECT_THAT(X509Cert::parseBundle(pki.bytes("root.pem")), ::testing::IsEmpty()) << "PEM is not read";
}

// Root signs itself and issuing, and issuing signs every certificate in the loop. Each of those is
// also checked against root, whose key must give false and not throw.
TEST(PkiCertificates, ChainSignaturesCheckWithTheIssuersKey) {
  const TestPKI &pki = TestPKI::shared();
  const X509Cert root(pki.der("root")), issuing(pki.der("issuing"));
  EXPECT_TRUE(PlatformSignature::isSignedBy(root, root));
  EXPECT_TRUE(PlatformSignature::isSignedBy(issuing, root));
  for (const std::string stem : {"signer-rsa", "signer-ec", "auth-rsa", "ocsp", "tsa"}) {
    SCOPED_TRACE(stem);
    const X509Cert cert(pki.der(stem));
    EXPECT_TRUE(PlatformSignature::isSignedBy(cert, issuing));
    EXPECT_FALSE(PlatformSignature::isSignedBy(cert, root));
    X509Cert tampered = cert;
    // One flipped bit in the middle of the signed bytes must break the signature. This works on a
    // copy, and it is noticed only if the check runs over the object's own tbs field.
    tampered.tbs[tampered.tbs.size() / 2] ^= 0x01;
    EXPECT_FALSE(PlatformSignature::isSignedBy(tampered, issuing));
  }
}

// Self-signed certificates made by openssl with each signature algorithm: the mapped algorithm must
// be the one OpenSSL verifies them with.
TEST(PkiCertificates, AlgorithmMappingVerifiesOpenSSLSignatures) {
  const TestPKI &pki = TestPKI::shared();
  using Scheme = SignatureAlgorithm::Scheme;
  // key is the stem of the .key file, options go to `openssl req` as they are, and oid is what the
  // certificate must name. An algorithm of nullopt means that the OID has no mapping.
  struct Case {
    const char *key;
    std::vector<std::string> options;
    std::string oid;
    std::optional<SignatureAlgorithm> algorithm;
  };
  // The last two rows are sound signatures that must stay unmapped. For PSS the OID alone could
  // not decide the algorithm, because the digest is in the parameters beside it.
  const Case cases[] = {
      {"signer-rsa", {"-sha1"}, "1.2.840.113549.1.1.5", SignatureAlgorithm{Scheme::rsaPkcs1v15, DigestAlgorithm::sha1}},
      {"signer-rsa",
       {"-sha256"},
       "1.2.840.113549.1.1.11",
       SignatureAlgorithm{Scheme::rsaPkcs1v15, DigestAlgorithm::sha256}},
      {"signer-rsa",
       {"-sha384"},
       "1.2.840.113549.1.1.12",
       SignatureAlgorithm{Scheme::rsaPkcs1v15, DigestAlgorithm::sha384}},
      {"signer-rsa",
       {"-sha512"},
       "1.2.840.113549.1.1.13",
       SignatureAlgorithm{Scheme::rsaPkcs1v15, DigestAlgorithm::sha512}},
      {"signer-ec", {"-sha256"}, "1.2.840.10045.4.3.2", SignatureAlgorithm{Scheme::ecdsa, DigestAlgorithm::sha256}},
      {"signer-ec", {"-sha384"}, "1.2.840.10045.4.3.3", SignatureAlgorithm{Scheme::ecdsa, DigestAlgorithm::sha384}},
      {"signer-ec", {"-sha512"}, "1.2.840.10045.4.3.4", SignatureAlgorithm{Scheme::ecdsa, DigestAlgorithm::sha512}},
      {"signer-ec", {"-sha224"}, "1.2.840.10045.4.3.1", std::nullopt},
      {"signer-rsa", {"-sha256", "-sigopt", "rsa_padding_mode:pss"}, "1.2.840.113549.1.1.10", std::nullopt},
  };
  TempDir work;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.oid);
    const auto out = work / "self.cer";
    std::vector<std::string> command = {
        "openssl", "req",       "-x509", "-new", "-key",     pki.file(std::string(c.key) + ".key").string(),
        "-subj",   "/CN=Self",  "-days", "1",    "-outform", "DER",
        "-out",    out.string()};
    command.insert(command.end(), c.options.begin(), c.options.end());
    // Every round writes to the same self.cer, so a failed command has to stop the test here;
    // otherwise the certificate of the round before would be read and compared.
    ASSERT_EQ(runProgram(command, work / "log.txt"), 0) << readFile(work / "log.txt");
    const X509Cert cert(asBytes(readFile(out)));
    EXPECT_EQ(cert.signatureAlgorithm, c.oid);
    EXPECT_EQ(X509Cert::algorithm(cert.signatureAlgorithm), c.algorithm);
    // All these certificates are signed with their own key, so the result depends on the mapping
    // alone: true where one exists, false for an unmapped OID.
    EXPECT_EQ(PlatformSignature::isSignedBy(cert, cert), c.algorithm.has_value());
    if (c.algorithm) {
      SignatureAlgorithm wrongDigest = *c.algorithm;
      // Picks a digest that differs from the right one in every row: SHA-256 becomes SHA-512, and
      // SHA-1, SHA-384 and SHA-512 become SHA-256.
      wrongDigest.digest =
          c.algorithm->digest == DigestAlgorithm::sha256 ? DigestAlgorithm::sha512 : DigestAlgorithm::sha256;
      // Key, signed bytes and signature are unchanged, so only the digest can make this fail. It
      // shows that verify uses the digest it is given.
      EXPECT_FALSE(PlatformSignature::verify(wrongDigest, cert.publicKeyInfo, cert.tbs, cert.signature));
    }
  }
}

} // namespace
