/*
 * Feeds hand-built CMS messages to CMSInspect and checks what it finds, skips and refuses. The
 * helpers build a message from the inside out: an issuer and serial go into a SignerInfo, and cms
 * places SignerInfos and certificates in a SignedData inside a ContentInfo. Certificates and
 * signer identifiers share the default issuer of Parts, so a serial alone decides a match unless a
 * test changes the issuer. Absent parts are expected to give empty results, while broken structure
 * is expected to throw DER::DERError. No signature is verified, so signature bytes are arbitrary.
 */
#include "asn1/cms_inspect.h"
#include "asn1/oids.h"
#include "cert_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace CertBuilder;
using ::testing::IsEmpty;

Bytes certificateWithSerial(const Bytes &serial, const std::string &cn = "Subject") {
  Parts p;
  p.serial = serial;
  p.subject = name({{{"2.5.4.3", utf8(cn)}}});
  return certificate(p);
}

Bytes issuerAndSerial(const Bytes &serial) { return DER::sequence({Parts{}.issuer, serial}); }

// `sid` is placed as given, so a caller can pass either form of signer identifier. `tail` lands
// after the signature octets, where the optional [1] unsigned attributes belong.
Bytes signerInfo(const Bytes &sid, const std::vector<Bytes> &tail = {}) {
  std::vector<Bytes> fields = {DER::integer(1),
                               sid,
                               DER::sequence({DER::oid(OID::sha256)}),
                               hx("A0 00"),
                               DER::sequence({DER::oid(OID::sha256WithRSA), DER::null}),
                               hx("04 02 AA BB")};
  fields.insert(fields.end(), tail.begin(), tail.end());
  return DER::sequence(fields);
}

// A ContentInfo around a SignedData with the given certificates (none: no [0] field) and SignerInfos.
Bytes cms(const std::vector<Bytes> &certificates, const std::vector<Bytes> &signerInfos, bool withCertificates = true) {
  std::vector<Bytes> fields = {DER::integer(1), DER::set({DER::sequence({DER::oid(OID::sha256)})}),
                               DER::sequence({DER::oid(OID::data)})};
  // An empty list and an absent field are different inputs: with the flag set, no certificates
  // still produce an empty [0], encoded A0 00.
  if (withCertificates) {
    // The [0] tag takes the place of the SET tag, so the certificates follow one another directly
    // inside it, in the order given.
    Bytes joined;
    for (const Bytes &c : certificates) joined.insert(joined.end(), c.begin(), c.end());
    fields.push_back(DER::tlv(0xA0, joined));
  }
  fields.push_back(DER::set(signerInfos));
  return DER::sequence({DER::oid(OID::signedData), DER::tlv(0xA0, DER::sequence(fields))});
}

TEST(CMSInspectSignedData, ContentInfoAndSignedDataFields) {
  const Bytes none = DER::set(std::vector<Bytes>{});
  const Bytes version = DER::integer(1);
  const Bytes encapsulated = DER::sequence({DER::oid(OID::data)});
  const auto contentInfo = [](const Bytes &content) {
    return DER::sequence({DER::oid(OID::signedData), DER::tlv(0xA0, content)});
  };
  // Only the mandatory fields: version, empty digestAlgorithms, encapsulated content and empty
  // signerInfos. The cases below add, drop or swap one part of it at a time.
  const Bytes minimal = DER::sequence({version, none, encapsulated, none});
  struct Case {
    const char *name;
    Bytes cms;
    bool reads;
  };
  // Some blobs need a closer look. "A1 00 A0 00" is two fields in one, crls and then certificates,
  // which is the wrong order. "30 03 06 01" announces three content octets but carries two.
  const Case cases[] = {
      {"certificates and signer infos", cms({}, {}), true},
      {"no optional fields", contentInfo(minimal), true},
      {"crls present", contentInfo(DER::sequence({version, none, encapsulated, hx("A1 00"), none})), true},
      {"content type not checked", DER::sequence({DER::oid(OID::data), DER::tlv(0xA0, minimal)}), true},
      {"content type that is not an OID", DER::sequence({DER::integer(1), DER::tlv(0xA0, minimal)}), false},
      {"ContentInfo with one element", DER::sequence({DER::oid(OID::signedData)}), false},
      {"ContentInfo with a third element",
       DER::sequence({DER::oid(OID::signedData), DER::tlv(0xA0, minimal), DER::null}), false},
      {"empty [0]", contentInfo({}), false},
      {"[0] holding two elements", contentInfo(cat({minimal, minimal})), false},
      {"truncated", hx("30 03 06 01"), false},
      {"no signerInfos", contentInfo(DER::sequence({version, none, encapsulated})), false},
      {"digestAlgorithms not a SET", contentInfo(DER::sequence({version, encapsulated, encapsulated, none})), false},
      {"field after signerInfos", contentInfo(DER::sequence({version, none, encapsulated, none, none})), false},
      {"certificates after crls", contentInfo(DER::sequence({version, none, encapsulated, hx("A1 00 A0 00"), none})),
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.reads) {
      // 0x30 shows that the SignedData SEQUENCE itself is returned and not the [0] wrapper, whose
      // tag is 0xA0.
      EXPECT_EQ(CMSInspect::signedData(c.cms).tag, 0x30);
    } else {
      EXPECT_THROW(CMSInspect::signedData(c.cms), DER::DERError);
    }
  }
}

TEST(CMSInspectCertificates, ReadableOnesInOrder) {
  const Bytes a = certificateWithSerial(DER::integer(1), "A");
  const Bytes b = certificateWithSerial(DER::integer(2), "B");
  // The two extra entries are well-formed DER but no certificates: a SEQUENCE holding just an
  // INTEGER, and an element with another tag. They stand between a and b, so reading must go on
  // past them without throwing.
  const auto list = CMSInspect::certificates(cms({a, hx("30 03 02 01 05"), hx("A1 00"), b}, {}));
  ASSERT_EQ(list.size(), 2u) << "non-certificates skipped";
  EXPECT_EQ(list[0], X509Cert(a));
  EXPECT_EQ(list[1], X509Cert(b));
  EXPECT_THAT(CMSInspect::certificates(cms({}, {}, false)), IsEmpty()) << "no [0] field";
}

// A serial whose first octet is 0x80 or more needs a leading 00 to stay positive in DER, yet some
// encodings lack it. 00 9A 12 and 9A 12 must therefore count as the same serial, whichever side
// has the extra octet. The prefix case makes sure that 12 does not match 12 34.
TEST(CMSInspectSigner, MatchesIssuerAndSerialIgnoringLeadingZeros) {
  struct Case {
    const char *name;
    Bytes certificateSerial;
    Bytes sidSerial;
    bool matches;
  };
  const Case cases[] = {
      {"same bytes", hx("02 02 12 34"), hx("02 02 12 34"), true},
      {"sid with sign octet", hx("02 02 9A 12"), hx("02 03 00 9A 12"), true},
      {"certificate with sign octet", hx("02 03 00 9A 12"), hx("02 02 9A 12"), true},
      {"other serial", hx("02 02 12 34"), hx("02 02 12 35"), false},
      {"prefix of the serial", hx("02 02 12 34"), hx("02 01 12"), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The decoy has the same issuer and comes first, so simply taking the first certificate, or
    // comparing issuers alone, would fail the test.
    const Bytes decoy = certificateWithSerial(DER::integer(7), "Decoy");
    const Bytes signer = certificateWithSerial(c.certificateSerial);
    const Bytes message = cms({decoy, signer}, {signerInfo(issuerAndSerial(c.sidSerial))});
    const auto found = CMSInspect::signerCertificate(message, CMSInspect::certificates(message));
    EXPECT_EQ(found.has_value(), c.matches);
    if (found) {
      EXPECT_EQ(*found, X509Cert(signer));
    }
  }
}

TEST(CMSInspectSigner, OtherIssuerDoesNotMatch) {
  Parts p;
  p.issuer = name({{{"2.5.4.3", utf8("Another CA")}}});
  const Bytes other = certificate(p);
  // The serial is the one the certificate carries, which leaves the issuer as the only difference.
  const Bytes message = cms({other}, {signerInfo(issuerAndSerial(Parts{}.serial))});
  EXPECT_FALSE(CMSInspect::signerCertificate(message, CMSInspect::certificates(message)));
}

TEST(CMSInspectSigner, Absences) {
  const Bytes cert = certificateWithSerial(DER::integer(5));
  const Bytes sid = issuerAndSerial(DER::integer(5));
  const Bytes noCertificates = cms({}, {signerInfo(sid)}, false);
  EXPECT_THAT(CMSInspect::certificates(noCertificates), IsEmpty());
  EXPECT_FALSE(CMSInspect::signerCertificate(noCertificates, CMSInspect::certificates(noCertificates)));

  // Tag 0x80 is the [0] subjectKeyIdentifier choice. The message does contain a certificate, but
  // an identifier of this form is not matched to it.
  const Bytes ski = cms({cert}, {signerInfo(DER::tlv(0x80, hx("01 02 03 04")))});
  EXPECT_FALSE(CMSInspect::signerCertificate(ski, CMSInspect::certificates(ski))) << "subjectKeyIdentifier sid";

  const Bytes noSigners = cms({cert}, {});
  EXPECT_FALSE(CMSInspect::firstSignerInfo(noSigners));
  EXPECT_FALSE(CMSInspect::signerCertificate(noSigners, CMSInspect::certificates(noSigners)));
  EXPECT_FALSE(CMSInspect::signatureTimestampToken(noSigners));

  // A SignerInfo that ends after its version has no identifier to read. That is malformed input
  // and not an absence, so it throws.
  const Bytes shortInfo = cms({cert}, {DER::sequence({DER::integer(1)})});
  EXPECT_THROW(CMSInspect::signerCertificate(shortInfo, {X509Cert(cert)}), DER::DERError) << "one-element SignerInfo";
}

TEST(CMSInspectSigner, FirstSignerInfoOfTheLastSet) {
  const Bytes first = signerInfo(issuerAndSerial(DER::integer(1)));
  const Bytes second = signerInfo(issuerAndSerial(DER::integer(2)));
  const Bytes message = cms({}, {second, first}); // DER SET order puts the encodings in order
  const auto info = CMSInspect::firstSignerInfo(message);
  ASSERT_TRUE(info);
  // The two encodings have equal length and first differ in the last octet of the serial, 01
  // against 02. The smaller is `first`, although `second` was passed to cms ahead of it.
  EXPECT_EQ(info->raw, std::min(first, second));
}

TEST(CMSInspectTimestamp, TokenFromTheUnsignedAttributes) {
  const Bytes token = DER::sequence({DER::oid(OID::signedData), DER::tlv(0xA0, hx("30 00"))});
  const Bytes sid = issuerAndSerial(DER::integer(5));
  // An attribute is its type followed by a SET of values; here the SET holds exactly one.
  const auto attribute = [](std::string_view type, const Bytes &value) {
    return DER::sequence({DER::oid(type), DER::set({value})});
  };
  struct Case {
    const char *name;
    std::vector<Bytes> tail;
    std::optional<Bytes> token; // nothing: absent
    bool malformed = false;
  };
  // Differs from `token`, so the case with two tokens shows which of them was returned.
  const Bytes otherToken = DER::sequence({DER::oid(OID::data)});
  // Tag 0xA1 marks the unsigned attributes. cat keeps the written order, whereas a SET built by
  // DER::set would be sorted, so "after another" and "first of two" describe the real positions.
  // The last case has a type but no SET of values, and must throw instead of counting as absent.
  const Case cases[] = {
      {"no unsigned attributes", {}, std::nullopt},
      {"the token", {DER::tlv(0xA1, attribute(OID::signatureTimeStampToken, token))}, token},
      {"after another attribute",
       {DER::tlv(0xA1, cat({attribute("1.2.840.113549.1.9.6", hx("30 00")),
                            attribute(OID::signatureTimeStampToken, token)}))},
       token},
      {"first of two tokens",
       {DER::tlv(0xA1, cat({attribute(OID::signatureTimeStampToken, token),
                            attribute(OID::signatureTimeStampToken, otherToken)}))},
       token},
      {"other attributes only", {DER::tlv(0xA1, attribute("1.2.840.113549.1.9.6", hx("30 00")))}, std::nullopt},
      {"attribute with one element",
       {DER::tlv(0xA1, DER::sequence({DER::oid(OID::signatureTimeStampToken)}))},
       std::nullopt,
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes message = cms({}, {signerInfo(sid, c.tail)});
    if (c.malformed) {
      EXPECT_THROW(CMSInspect::signatureTimestampToken(message), DER::DERError);
    } else {
      // Comparing optionals covers both outcomes: an absent token must give nothing, and a present
      // one must equal the expected bytes.
      EXPECT_EQ(CMSInspect::signatureTimestampToken(message), c.token);
    }
  }
}

} // namespace
