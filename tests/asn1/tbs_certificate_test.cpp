/*
 * Checks how the DER of a certificate is split into its elements, and which malformed encodings
 * are refused. Each table row starts from default Parts, changes a few of them and encodes the
 * result, which CertificateElements::read then takes apart. The first test compares every element
 * with the bytes that went in; the second expects DER::DERError. Parts hold encoded elements, so a
 * row can put a wrong type in a field's place.
 */
#include "asn1/tbs_certificate.h"
#include "cert_builder.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace CertBuilder;

// An absent element becomes empty Bytes, which is how the tables write "absent". The two can't be
// confused, since raw includes the tag and length and is never empty for a present element.
Bytes bytesOf(const std::optional<DER::View> &view) {
  return view ? Bytes(view->raw.begin(), view->raw.end()) : Bytes();
}
Bytes bytesOf(const DER::View &view) { return Bytes(view.raw.begin(), view.raw.end()); }

// Context tags [1] and [2] over BIT STRING contents: two bytes, of which the first says that no
// bits are unused.
const Bytes kIssuerUniqueID = hx("81 02 00 AA");
const Bytes kSubjectUniqueID = hx("82 02 00 BB");
// The list without its [3] wrapper (tag A3), because tbs.extensions is expected to hold what is
// inside the wrapper.
const Bytes kExtensionList = DER::sequence({extension("2.5.29.19", hx("30 00"))});

TEST(TbsCertificateRead, FieldsInSchemaOrder) {
  struct Case {
    const char *name;
    std::function<void(Parts &)> change;
    Bytes version; // INTEGER inside [0]; empty: absent
    // Empty means absent here too. The identifiers are compared with their own tags, the
    // extensions without the wrapper.
    Bytes issuerUniqueID, subjectUniqueID, extensions;
  };
  const Case cases[] = {
      {"version 3 with extensions",
       [](Parts &p) { p.extensions = {extension("2.5.29.19", hx("30 00"))}; },
       DER::integer(2),
       {},
       {},
       kExtensionList},
      {"version 1: no version, nothing optional", [](Parts &p) { p.withVersion = false; }, {}, {}, {}, {}},
      {"both unique identifiers and extensions",
       [](Parts &p) {
         p.extraTbsFields = {kIssuerUniqueID, kSubjectUniqueID, DER::tlv(0xA3, kExtensionList)};
       },
       DER::integer(2), kIssuerUniqueID, kSubjectUniqueID, kExtensionList},
      {"subject unique identifier alone",
       [](Parts &p) { p.extraTbsFields = {kSubjectUniqueID}; },
       DER::integer(2),
       {},
       kSubjectUniqueID,
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Parts p;
    c.change(p);
    // The elements are views into this buffer, so it has to outlive them.
    const Bytes der = certificate(p);
    const CertificateElements elements = CertificateElements::read(der);
    const TbsCertificate &tbs = elements.tbs;
    EXPECT_EQ(Bytes(tbs.raw.begin(), tbs.raw.end()), CertBuilder::tbs(p)) << "the signed bytes, as they are";
    // The size of the outer tag and length, found by subtraction because the length takes more
    // bytes in longer certificates. The TBS must start right behind it, at that very address,
    // which a copy would not.
    const std::size_t header = der.size() - DER::parseView(der).content.size();
    EXPECT_EQ(tbs.raw.data(), der.data() + header) << "a view into the input";
    EXPECT_EQ(bytesOf(tbs.version), c.version);
    EXPECT_EQ(bytesOf(tbs.serialNumber), p.serial);
    EXPECT_EQ(bytesOf(tbs.signature), p.signatureAlgorithm);
    EXPECT_EQ(bytesOf(tbs.issuer), p.issuer);
    EXPECT_EQ(bytesOf(tbs.validity), p.validity);
    EXPECT_EQ(bytesOf(tbs.subject), p.subject);
    EXPECT_EQ(bytesOf(tbs.subjectPublicKeyInfo), p.publicKeyInfo);
    EXPECT_EQ(bytesOf(tbs.issuerUniqueID), c.issuerUniqueID);
    EXPECT_EQ(bytesOf(tbs.subjectUniqueID), c.subjectUniqueID);
    EXPECT_EQ(bytesOf(tbs.extensions), c.extensions);
    EXPECT_EQ(bytesOf(elements.signatureAlgorithm), p.signatureAlgorithm);
    EXPECT_EQ(bytesOf(elements.signatureValue), p.signatureValue);
  }
}

TEST(TbsCertificateRead, Refusals) {
  struct Case {
    const char *name;
    std::function<void(Parts &)> change;
  };
  // The version row puts a [0] wrapper holding an OCTET STRING where the serial number goes.
  const Case cases[] = {
      {"serial number that is not an INTEGER", [](Parts &p) { p.serial = hx("04 01 07"); }},
      {"version that is not an INTEGER", [](Parts &p) { p.withVersion = false, p.serial = hx("A0 03 04 01 02"); }},
      {"issuer that is not a SEQUENCE", [](Parts &p) { p.issuer = hx("31 00"); }},
      {"validity that is not a SEQUENCE", [](Parts &p) { p.validity = hx("17 00"); }},
      {"five fields: no subjectPublicKeyInfo", [](Parts &p) { p.publicKeyInfo.clear(); }},
      {"unique identifiers out of order",
       [](Parts &p) {
         p.extraTbsFields = {kSubjectUniqueID, kIssuerUniqueID};
       }},
      {"field after the extensions",
       [](Parts &p) {
         p.extensions = {extension("2.5.29.19", hx("30 00"))};
         p.extraTbsFields = {hx("05 00")};
       }},
      {"extensions wrapper holding two lists",
       [](Parts &p) {
         // Each list is well formed by itself, so only a check that the wrapper holds exactly one
         // element refuses this.
         p.extraTbsFields = {DER::tlv(0xA3, cat({kExtensionList, kExtensionList}))};
       }},
      {"empty extensions wrapper", [](Parts &p) { p.extraTbsFields = {hx("A3 00")}; }},
      {"signature value that is not a BIT STRING", [](Parts &p) { p.signatureValue = hx("04 01 00"); }},
      {"a fourth top-level element", [](Parts &p) { p.extraTopLevel = {hx("05 00")}; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Parts p;
    c.change(p);
    EXPECT_THROW(CertificateElements::read(certificate(p)), DER::DERError);
  }
  // Without its last byte the input is one byte shorter than the outer length says.
  Bytes truncated = certificate(Parts{});
  truncated.pop_back();
  EXPECT_THROW(CertificateElements::read(truncated), DER::DERError);
  EXPECT_THROW(TbsCertificate::read(cat({CertBuilder::tbs(Parts{}), hx("00")})), DER::DERError) << "trailing byte";
}

} // namespace
