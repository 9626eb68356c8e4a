// Serial lookup in CRLs made by openssl and in CRLs built by hand.
#include "asn1/crl.h"
#include "asn1/der.h"
#include "asn1/oids.h"
#include "asn1/x509_cert.h"
#include "hex.h"
#include "support/pki_fixture.h"

#include <gtest/gtest.h>

namespace {

namespace Tag = DER::Tag;

// The expected answers depend on the fixture: issuing.crl lists the serial of "revoked" and not
// that of "signer-rsa", while root.crl has no revokedCertificates field, which must read as false
// and not as unreadable.
TEST(CRL, ListsOfOpenSSL) {
  const TestPKI &pki = TestPKI::shared();
  const Bytes issuingCRL = pki.bytes("issuing.crl"), rootCRL = pki.bytes("root.crl");
  const Bytes revoked = X509Cert(pki.der("revoked")).serialMagnitude;
  // A1 has its top bit set, so the INTEGER carries a 00 sign octet and serialMagnitude still holds
  // it. The checks below pass the serial with no, one and two leading zeros to show that the
  // lookup ignores them.
  ASSERT_EQ(revoked, hx("00 A1 B2"));
  EXPECT_EQ(CRL::isRevoked(revoked, issuingCRL), true);
  EXPECT_EQ(CRL::isRevoked(hx("A1 B2"), issuingCRL), true) << "leading zeros do not matter";
  EXPECT_EQ(CRL::isRevoked(hx("00 00 A1 B2"), issuingCRL), true);
  EXPECT_EQ(CRL::isRevoked(X509Cert(pki.der("signer-rsa")).serialMagnitude, issuingCRL), false);
  EXPECT_EQ(CRL::isRevoked(hx("A1"), issuingCRL), false) << "a prefix of a listed serial";
  EXPECT_EQ(CRL::isRevoked(revoked, rootCRL), false) << "nothing revoked: no list at all";
}

// TBSCertList fields, the optional ones as empty byte strings when left out.
struct Parts {
  Bytes version = hx("02 01 01");
  Bytes thisUpdate = DER::tlv(Tag::utcTime, asBytes("260101000000Z"));
  Bytes nextUpdate = DER::tlv(Tag::generalizedTime, asBytes("20260201000000Z"));
  Bytes revoked = {};
  Bytes extensions = {};
};

// The serial becomes the INTEGER contents unchanged, so the caller supplies any sign octet: 05
// gives 02 01 05.
Bytes entry(const Bytes &serial) {
  return DER::sequence({DER::tlv(Tag::integer, serial), DER::tlv(Tag::utcTime, asBytes("250101000000Z"))});
}

// An empty part adds no bytes to the sequence, which is how a field is left out. The signature is
// an empty BIT STRING (03 01 00, zero unused bits), so the expected answers cannot depend on
// verifying it.
Bytes crl(const Parts &parts) {
  const Bytes algorithm = DER::sequence({DER::oid(OID::sha256WithRSA), DER::null});
  const Bytes issuer = DER::sequence({});
  const Bytes tbs = DER::sequence(
      {parts.version, algorithm, issuer, parts.thisUpdate, parts.nextUpdate, parts.revoked, parts.extensions});
  return DER::sequence({tbs, algorithm, hx("03 01 00")});
}

TEST(CRL, BuiltLists) {
  const Bytes serial = hx("01 02");
  // The match comes second and is stored as 00 01 02 while 01 02 is sought, so the lookup has to
  // go past the first entry and ignore the leading zero.
  const Bytes listing = DER::sequence({entry(hx("05")), entry(hx("00 01 02"))});
  const Bytes extensions = DER::tlv(Tag::context0, DER::sequence({}));
  struct Case {
    const char *name;
    Bytes crl;
    // False means the list was read and lacks the serial; nothing means it could not be read.
    // Callers must keep the two apart.
    std::optional<bool> revoked;
  };
  const Case cases[] = {
      {"listed, version and nextUpdate read past", crl({.revoked = listing}), true},
      {"listed, no version", crl({.version = {}, .revoked = listing}), true},
      {"listed, no nextUpdate", crl({.nextUpdate = {}, .revoked = listing}), true},
      {"listed, thisUpdate as GeneralizedTime",
       crl({.thisUpdate = DER::tlv(Tag::generalizedTime, asBytes("20260101000000Z")), .revoked = listing}), true},
      {"listed, with extensions", crl({.revoked = listing, .extensions = extensions}), true},
      {"not listed", crl({.revoked = DER::sequence({entry(hx("05"))})}), false},
      {"empty list", crl({.revoked = DER::sequence({})}), false},
      {"no list, extensions only", crl({.extensions = extensions}), false},
      {"no list, no nextUpdate", crl({.nextUpdate = {}}), false},
      {"PEM text", hx("2d 2d 2d 2d 2d 42 45 47 49 4e"), std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CRL::isRevoked(serial, c.crl), c.revoked);
  }
}

TEST(CRL, UnreadableListsGiveNothing) {
  const Bytes serial = hx("01 02");
  // This list does contain the serial, so one byte added or cut must turn a true answer into
  // nothing: the whole structure counts, not just the matching entry.
  const Bytes good = crl({.revoked = DER::sequence({entry(hx("01 02"))})});
  // The case without thisUpdate drops nextUpdate as well, because either time type is accepted as
  // thisUpdate and a remaining nextUpdate would be taken for it.
  const std::pair<const char *, Bytes> cases[] = {
      {"empty", {}},
      {"trailing bytes", cat({good, hx("00")})},
      {"cut short", Bytes(good.begin(), good.end() - 1)},
      {"not a sequence", hx("04 00")},
      {"empty CertificateList", hx("30 00")},
      {"empty TBSCertList", hx("30 02 30 00")},
      {"no thisUpdate", crl({.thisUpdate = {}, .nextUpdate = {}})},
      {"entry without a revocation date", crl({.revoked = DER::sequence({DER::sequence({hx("02 02 01 02")})})})},
      {"entry that is not a sequence", crl({.revoked = DER::sequence({hx("02 02 01 02")})})},
  };
  for (const auto &[name, bytes] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CRL::isRevoked(serial, bytes), std::nullopt);
  }
}

} // namespace
