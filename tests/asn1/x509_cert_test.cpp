/*
 * Builds DER certificates from parts and checks how X509Cert and CertificateFields read them.
 * Tests fill a Parts value, encode it with certificate() and hand the bytes to a parser, so a case
 * can damage one part and keep the rest valid. Broken structure has to surface as DER::DERError
 * from the constructors, while the contents of single extensions matter only to the later lookups,
 * which answer with false or an empty list. The bundle test at the end expects an empty list for
 * unusable input.
 */
#include "asn1/certificate_fields.h"
#include "asn1/oids.h"
#include "asn1/x509_cert.h"
#include "cert_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <unordered_set>

namespace {

using namespace CertBuilder;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Parts not set here keep the builder's defaults. The expected 01 02 and AB CD are the default
// signature and key bits and have to change together with the builder.
TEST(X509CertParse, FieldsOfAVersion3Certificate) {
  Parts p;
  // A whole INTEGER with tag and length. 9A has its top bit set, so DER needs the leading 00 to
  // keep the number positive; serialMagnitude drops 02 02 and keeps 00 9A.
  p.serial = hx("02 02 00 9A");
  p.extensions = {extension("2.5.29.15", hx("03 02 06 40")), extension("2.5.29.19", hx("30 00"))};
  const Bytes der = certificate(p);
  const X509Cert cert(der);
  EXPECT_EQ(cert.der, der);
  EXPECT_EQ(cert.tbs, tbs(p));
  EXPECT_EQ(cert.signatureAlgorithm, "1.2.840.113549.1.1.11");
  EXPECT_EQ(cert.signature, hx("01 02")) << "BIT STRING without its unused-bits octet";
  EXPECT_EQ(cert.serialMagnitude, hx("00 9A")) << "sign octet kept";
  EXPECT_EQ(cert.issuerRaw, p.issuer);
  EXPECT_EQ(cert.subjectRaw, p.subject);
  EXPECT_EQ(cert.publicKeyInfo, p.publicKeyInfo);
  EXPECT_EQ(cert.publicKeyBits, hx("AB CD"));
  ASSERT_EQ(cert.extensions.size(), 2u);
  EXPECT_EQ(cert.extensions.at("2.5.29.15"), hx("03 02 06 40"));
  EXPECT_EQ(cert.extensions.at("2.5.29.19"), hx("30 00"));
}

// Each case makes one change to a valid default certificate, so a failure points at that change.
// Several rejected cases are well-formed DER of the wrong shape, which shows that tags and element
// counts are checked and not just lengths.
TEST(X509CertParse, StructureCases) {
  struct Case {
    const char *name;
    std::function<void(Parts &)> change;
    bool parses;
  };
  const Case cases[] = {
      {"version 1: no [0] version, no extensions", [](Parts &p) { p.withVersion = false; }, true},
      {"four top-level elements", [](Parts &p) { p.extraTopLevel = {hx("05 00")}; }, false},
      {"only five TBSCertificate fields after the version", [](Parts &p) { p.publicKeyInfo.clear(); }, false},
      {"signature algorithm without an OID", [](Parts &p) { p.signatureAlgorithm = DER::sequence({hx("05 00")}); },
       false},
      {"empty signature algorithm", [](Parts &p) { p.signatureAlgorithm = hx("30 00"); }, false},
      {"public key info with one element", [](Parts &p) { p.publicKeyInfo = DER::sequence({hx("30 00")}); }, false},
      {"empty [3] extensions wrapper", [](Parts &p) { p.extraTbsFields = {hx("A3 00")}; }, false},
      {"extension without extnValue",
       [](Parts &p) {
         p.extensions = {DER::sequence({DER::oid("2.5.29.15"), hx("01 01 FF")})};
       },
       false},
      {"critical extension",
       [](Parts &p) {
         // With the critical flag present the value moves from second to third place. Its content
         // 03 00 is an empty BIT STRING, which does not stop the certificate from parsing.
         p.extensions = {DER::sequence({DER::oid("2.5.29.15"), hx("01 01 FF"), hx("04 02 03 00")})};
       },
       true},
      {"signature algorithm with an empty OID", [](Parts &p) { p.signatureAlgorithm = DER::sequence({hx("06 00")}); },
       false},
      {"extension with an empty OID",
       [](Parts &p) {
         p.extensions = {DER::sequence({hx("06 00"), hx("04 00")})};
       },
       false},
      {"signature value that is not a BIT STRING", [](Parts &p) { p.signatureValue = hx("04 01 00"); }, false},
      {"public key that is not a BIT STRING",
       [](Parts &p) {
         // The algorithm SEQUENCE is in order and the key has tag 04 where a BIT STRING has 03, so
         // the tag alone must cause the rejection.
         p.publicKeyInfo = DER::sequence({DER::sequence({DER::oid("1.2.840.10045.2.1")}), hx("04 01 00")});
       },
       false},
      {"damaged extension fails the certificate", [](Parts &p) { p.extensions = {hx("30 03 06 05 55")}; }, false},
      {"empty signature value", [](Parts &p) { p.signatureValue = hx("03 00"); }, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Parts p;
    c.change(p);
    const Bytes der = certificate(p); // an emptied part is left out altogether
    if (c.parses) {
      EXPECT_NO_THROW(X509Cert{der});
    } else {
      EXPECT_THROW(X509Cert{der}, DER::DERError);
    }
  }
}

// Without the [0] version the serial is the first TBSCertificate field and the later fields move
// up by one. Both parsers have to notice this, or they would read the issuer from the wrong place.
TEST(X509CertParse, Version1Certificate) {
  Parts p;
  p.withVersion = false;
  p.serial = DER::integer(7);
  const X509Cert cert(certificate(p));
  EXPECT_THAT(cert.extensions, IsEmpty());
  EXPECT_EQ(cert.serialMagnitude, hx("07"));
  EXPECT_EQ(cert.issuerRaw, p.issuer);
  EXPECT_EQ(cert.subjectRaw, p.subject);
  const CertificateFields fields(certificate(p));
  // CertificateFields keeps the serial with tag and length, where X509Cert above keeps only the
  // content 07.
  EXPECT_EQ(fields.serialRaw, hx("02 01 07"));
  EXPECT_EQ(fields.issuerRaw, p.issuer);
  EXPECT_EQ(fields.subjectRaw, p.subject);
}

TEST(X509CertParse, RejectsTrailingBytesAndGarbage) {
  Bytes der = certificate(Parts{});
  der.push_back(0x00);
  EXPECT_THROW(X509Cert{der}, DER::DERError);
  EXPECT_THROW(X509Cert{hx("30 00")}, DER::DERError);
  EXPECT_THROW(X509Cert{Bytes{}}, DER::DERError);
  // Text starts with 2D, the hyphen, and not with the SEQUENCE tag 30, so PEM is refused and not
  // converted.
  EXPECT_THROW(X509Cert{asBytes("-----BEGIN CERTIFICATE-----")}, DER::DERError);
}

// Extensions are keyed by OID, so the second value replaces the first. A repeated extension is no
// parse error, which the key usage test below also depends on.
TEST(X509CertParse, DuplicateExtensionLaterWins) {
  Parts p;
  p.extensions = {extension("2.5.29.19", hx("30 00")), extension("2.5.29.19", hx("30 03 01 01 FF"))};
  EXPECT_EQ(X509Cert(certificate(p)).extensions.at("2.5.29.19"), hx("30 03 01 01 FF"));
}

// A bit counts only if the BIT STRING is well formed and the bit lies within its used length.
// Otherwise it reads as not set, and the certificate itself must still parse.
TEST(X509CertKeyUsage, ReadFromTheBitStringAlone) {
  struct Case {
    const char *name;
    std::vector<Bytes> extensions;
    bool nonRepudiation;
  };
  // Bits are numbered from the most significant end: 40 is 0100 0000, so bit 1, nonRepudiation, is
  // set. The 06 declares six unused bits, which leaves bits 0 and 1 valid.
  const Bytes onlyNonRepudiation = extension(OID::keyUsage, hx("03 02 06 40"));
  // 03 02 07 40 has the same octet but seven unused bits, so only bit 0 is valid and the set bit 1
  // is ignored. The unused count may be 0 to 7, and 03 01 07 claims unused bits without an octet
  // to hold them.
  const Case cases[] = {
      {"nonRepudiation alone", {onlyNonRepudiation}, true},
      {"digitalSignature and nonRepudiation", {extension(OID::keyUsage, hx("03 02 06 C0"))}, true},
      {"digitalSignature only", {extension(OID::keyUsage, hx("03 02 07 80"))}, false},
      {"second octet present (decipherOnly)", {extension(OID::keyUsage, hx("03 03 07 40 80"))}, true},
      {"bit 1 among the unused bits", {extension(OID::keyUsage, hx("03 02 07 40"))}, false},
      {"no bits at all", {extension(OID::keyUsage, hx("03 01 00"))}, false},
      {"unused-bit count without bits", {extension(OID::keyUsage, hx("03 01 07"))}, false},
      {"unused-bit count above 7", {extension(OID::keyUsage, hx("03 02 08 40"))}, false},
      {"empty BIT STRING", {extension(OID::keyUsage, hx("03 00"))}, false},
      {"not a BIT STRING", {extension(OID::keyUsage, hx("04 02 06 40"))}, false},
      {"trailing bytes after the BIT STRING", {extension(OID::keyUsage, hx("03 02 06 40 00"))}, false},
      {"no keyUsage extension", {extension("2.5.29.19", hx("30 00"))}, false},
      {"with a duplicated other extension",
       {extension("2.5.29.19", hx("30 00")), onlyNonRepudiation, extension("2.5.29.19", hx("30 00"))},
       true},
      {"with an unreadable CRL distribution point",
       {extension(OID::crlDistributionPoints, hx("30 05 A0")), onlyNonRepudiation},
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Parts p;
    p.extensions = c.extensions;
    EXPECT_EQ(X509Cert(certificate(p)).hasKeyUsage(KeyUsage::nonRepudiation), c.nonRepudiation);
  }
  Parts p;
  // Two octets with seven unused bits hold 16 - 7 = 9 bits, numbered 0 to 8. The 40 sets bit 1 and
  // the 80 sets bit 8, so digitalSignature, bit 0, stays clear.
  p.extensions = {extension(OID::keyUsage, hx("03 03 07 40 80"))};
  EXPECT_TRUE(X509Cert(certificate(p)).hasKeyUsage(KeyUsage::decipherOnly)) << "bit 8, first bit of octet two";
  EXPECT_FALSE(X509Cert(certificate(p)).hasKeyUsage(KeyUsage::digitalSignature));
}

// Equality and hash have to agree for the unordered_set: a and b come from separate parses of
// equal bytes and must share one entry, while c differs by its serial.
TEST(X509CertParse, EqualityAndHashUseTheEncodingOnly) {
  const X509Cert a(certificate(Parts{}));
  const X509Cert b(certificate(Parts{}));
  Parts other;
  other.serial = DER::integer(99);
  const X509Cert c(certificate(other));
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  std::unordered_set<X509Cert> set{a, b, c};
  EXPECT_EQ(set.size(), 2u);
}

// Serial, issuer and subject are kept as encoded. Reading just these does not relax the structure
// check: the last input holds all three, lacks only the key, and still throws.
TEST(CertificateFieldsParse, Cases) {
  Parts p;
  p.serial = hx("02 03 00 A1 B2");
  const CertificateFields fields(certificate(p));
  EXPECT_EQ(fields.serialRaw, hx("02 03 00 A1 B2"));
  EXPECT_EQ(fields.issuerRaw, p.issuer);
  EXPECT_EQ(fields.subjectRaw, p.subject);
  EXPECT_THROW(CertificateFields(hx("30 00")), DER::DERError) << "no TBSCertificate";
  // After the [0] version come the serial and three SEQUENCEs in the places of signature
  // algorithm, issuer and validity, so the list ends before the subject.
  EXPECT_THROW(CertificateFields(DER::sequence({DER::sequence(
                   {DER::tlv(0xA0, DER::integer(2)), DER::integer(1), hx("30 00"), hx("30 00"), hx("30 00")})})),
               DER::DERError)
      << "four fields after the version";
  // The certificate is read as a whole: five fields lack the subjectPublicKeyInfo.
  EXPECT_THROW(CertificateFields(
                   DER::sequence({DER::sequence({DER::integer(1), hx("30 00"), hx("30 00"), hx("30 00"), hx("30 00")}),
                                  hx("30 00"), hx("03 01 00")})),
               DER::DERError);
}

// An absent result matters as much as a match: a PSS signature checked as PKCS #1 v1.5, for
// example, would be checked with the wrong padding.
TEST(X509CertAlgorithm, MapsOnlyTheCheckableAlgorithms) {
  using Scheme = SignatureAlgorithm::Scheme;
  struct Case {
    const char *oid;
    std::optional<SignatureAlgorithm> algorithm;
  };
  const Case cases[] = {
      {"1.2.840.113549.1.1.5", SignatureAlgorithm{Scheme::rsaPkcs1v15, DigestAlgorithm::sha1}},
      {"1.2.840.113549.1.1.11", SignatureAlgorithm{Scheme::rsaPkcs1v15, DigestAlgorithm::sha256}},
      {"1.2.840.113549.1.1.12", SignatureAlgorithm{Scheme::rsaPkcs1v15, DigestAlgorithm::sha384}},
      {"1.2.840.113549.1.1.13", SignatureAlgorithm{Scheme::rsaPkcs1v15, DigestAlgorithm::sha512}},
      {"1.2.840.10045.4.3.2", SignatureAlgorithm{Scheme::ecdsa, DigestAlgorithm::sha256}},
      {"1.2.840.10045.4.3.3", SignatureAlgorithm{Scheme::ecdsa, DigestAlgorithm::sha384}},
      {"1.2.840.10045.4.3.4", SignatureAlgorithm{Scheme::ecdsa, DigestAlgorithm::sha512}},
      {"1.2.840.113549.1.1.10", std::nullopt}, // RSASSA-PSS
      {"1.2.840.113549.1.1.14", std::nullopt}, // sha224WithRSAEncryption
      {"1.2.840.10045.4.3.1", std::nullopt},   // ecdsa-with-SHA224
      {"1.2.840.10045.4.1", std::nullopt},     // ecdsa-with-SHA1
      {"1.3.101.112", std::nullopt},           // Ed25519
      {"", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.oid);
    EXPECT_EQ(X509Cert::algorithm(c.oid), c.algorithm);
  }
}

// Entries are chosen by access method, then by name type and scheme. Of the five descriptions the
// ldap address and the dNSName (tag 82, where a URI has 86) are dropped, which leaves two issuer
// addresses and one OCSP address.
TEST(X509CertLocations, AuthorityInformationAccess) {
  Parts p;
  p.extensions = {
      extension(OID::authorityInfoAccess,
                authorityInfoAccess({
                    {std::string(OID::accessCAIssuers), uri("ldap://directory.example/cn=CA")},
                    {std::string(OID::accessCAIssuers), uri("http://ca.example/ca.cer")},
                    {std::string(OID::accessOCSP), uri("HTTP://OCSP.EXAMPLE/")},
                    {std::string(OID::accessOCSP), DER::tlv(0x82, asBytes("dns.example"))}, // dNSName, not a URI
                    {std::string(OID::accessCAIssuers), uri("https://ca.example/second.p7c")},
                }))};
  const X509Cert cert(certificate(p));
  EXPECT_THAT(cert.accessLocations(OID::accessCAIssuers),
              ElementsAre("http://ca.example/ca.cer", "https://ca.example/second.p7c"))
      << "only web addresses, in order";
  EXPECT_THAT(cert.accessLocations(OID::accessOCSP), ElementsAre("HTTP://OCSP.EXAMPLE/"))
      << "upper-case scheme accepted and returned with its capitals";
  EXPECT_THAT(cert.accessLocations("1.2.3"), IsEmpty());
}

// Damage inside the extension must not reach the caller as an exception. An unusable description
// is skipped and the ones after it are still read.
TEST(X509CertLocations, NeverFail) {
  struct Case {
    const char *name;
    Bytes aia;
    std::vector<std::string> expected;
  };
  // 30 05 01 announces five bytes and has one. 06 05 2B does the same one level deeper, so only
  // that description is lost. FF cannot occur in UTF-8 and becomes U+FFFD, encoded EF BF BD.
  const Case cases[] = {
      {"contents that do not parse", hx("30 05 01"), {}},
      {"not a sequence of descriptions but parsable", hx("05 00"), {}},
      {"description with three parts skipped",
       DER::sequence({DER::sequence({DER::oid(OID::accessOCSP), uri("http://a/"), uri("http://b/")}),
                      DER::sequence({DER::oid(OID::accessOCSP), uri("http://c/")})}),
       {"http://c/"}},
      {"description whose contents do not parse skipped",
       DER::sequence({DER::tlv(0x30, hx("06 05 2B")), DER::sequence({DER::oid(OID::accessOCSP), uri("http://c/")})}),
       {"http://c/"}},
      {"invalid UTF-8 replaced",
       DER::sequence({DER::sequence({DER::oid(OID::accessOCSP), DER::tlv(0x86, hx("68 74 74 70 3A 2F 2F FF"))})}),
       {"http://\xEF\xBF\xBD"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Parts p;
    p.extensions = {extension(OID::authorityInfoAccess, c.aia)};
    // Construction succeeds here because the damaged bytes sit inside the extension's OCTET
    // STRING, whose own length is correct.
    EXPECT_EQ(X509Cert(certificate(p)).accessLocations(OID::accessOCSP), c.expected);
  }
  EXPECT_THAT(X509Cert(certificate(Parts{})).accessLocations(OID::accessOCSP), IsEmpty()) << "no extension";
}

TEST(X509CertLocations, CrlDistributionPoints) {
  struct Case {
    const char *name;
    Bytes value;
    std::vector<std::string> expected;
  };
  // Inside the outer A0 a further A0 marks a full name and A1 a relative one, so only the former
  // can give an address. A2 holds the CRL issuer. The damaged point A0 05 A0 claims five bytes and
  // has none after the length but A0, and the next point is still read.
  const Case cases[] = {
      {"full names in order",
       crlDistributionPoints({{uri("http://a.example/1.crl"), uri("ldap://x/")}, {uri("HTTPS://b.example/2.crl")}}),
       {"http://a.example/1.crl", "HTTPS://b.example/2.crl"}},
      {"relative name and CRL issuer ignored",
       DER::sequence({DER::sequence({DER::tlv(0xA0, DER::tlv(0xA1, hx("31 00"))), DER::tlv(0xA2, hx("A4 00"))}),
                      DER::sequence({DER::tlv(0xA0, DER::tlv(0xA0, uri("http://c/")))})}),
       {"http://c/"}},
      {"damaged point skipped",
       DER::sequence(
           {DER::tlv(0x30, hx("A0 05 A0")), DER::sequence({DER::tlv(0xA0, DER::tlv(0xA0, uri("http://d/")))})}),
       {"http://d/"}},
      {"unparsable extension", hx("30 09"), {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Parts p;
    p.extensions = {extension(OID::crlDistributionPoints, c.value)};
    EXPECT_EQ(X509Cert(certificate(p)).crlLocations(), c.expected);
  }
}

// An empty list means that nothing usable was found; it does not say why, and none of the inputs
// here may cause an exception.
TEST(X509CertBundle, OneCertificateOrACertsOnlyBundle) {
  Parts second;
  second.serial = DER::integer(2);
  const Bytes good1 = certificate(Parts{});
  const Bytes good2 = certificate(second);
  // Well-formed DER, a SEQUENCE holding INTEGER 1, but no certificate. The bundle around it stays
  // readable, so this member alone is dropped.
  const Bytes damagedElement = DER::sequence({hx("02 01 01")});

  EXPECT_EQ(X509Cert::parseBundle(good1), std::vector<X509Cert>{X509Cert(good1)});
  EXPECT_EQ(X509Cert::parseBundle(certsOnlyBundle({good1, damagedElement, good2})),
            (std::vector<X509Cert>{X509Cert(good1), X509Cert(good2)}))
      << "a damaged member is skipped";
  EXPECT_THAT(X509Cert::parseBundle(hx("DE AD BE EF 01 02 03")), IsEmpty()) << "random bytes";
  EXPECT_THAT(X509Cert::parseBundle(Bytes{}), IsEmpty());
  EXPECT_THAT(X509Cert::parseBundle(asBytes("-----BEGIN CERTIFICATE-----\nMIIB\n")), IsEmpty()) << "PEM not read";
  EXPECT_THAT(X509Cert::parseBundle(DER::sequence({DER::oid("1.2.840.113549.1.7.2")})), IsEmpty()) << "no [0]";
  EXPECT_THAT(X509Cert::parseBundle(DER::sequence({DER::oid("1.2.840.113549.1.7.2"), hx("A0 00")})), IsEmpty());
  EXPECT_THAT(X509Cert::parseBundle(
                  DER::sequence({DER::oid("1.2.840.113549.1.7.2"), DER::tlv(0xA0, DER::sequence({DER::integer(1)}))})),
              IsEmpty())
      << "no certificates field";
  const Bytes truncatedBundle = [&] {
    Bytes b = certsOnlyBundle({good1});
    // The outer length now runs past the end, so the whole bundle is rejected; only damage
    // confined to one member is skipped.
    b.resize(b.size() - 1);
    return b;
  }();
  EXPECT_THAT(X509Cert::parseBundle(truncatedBundle), IsEmpty());
}

} // namespace
