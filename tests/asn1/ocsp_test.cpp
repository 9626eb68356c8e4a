// OCSP requests compared with openssl's, and responses from openssl's responder and built by hand.
#include "asn1/der.h"
#include "asn1/ocsp.h"
#include "asn1/oids.h"
#include "common/encoding.h"
#include "common/sync_http.h"
#include "hex.h"
#include "support/pki_fixture.h"

#include <gtest/gtest.h>

namespace {

namespace Tag = DER::Tag;

// The path selects the fixture's behaviour: "ocsp" is answered by the responder, and the paths
// below it give a fixed error status. The returned bytes are the response body, not yet parsed.
Bytes postOCSP(const TestPKI &pki, const std::string &path, const Bytes &request) {
  HTTPRequest http;
  http.url = pki.url(path);
  http.method = "POST";
  http.body = request;
  return SyncHTTP::send(http);
}

TEST(OCSPRequest, EqualsOpenSSLsRequestWithoutNonce) {
  const TestPKI &pki = TestPKI::shared();
  const X509Cert issuer(pki.der("issuing"));
  for (const char *stem : {"signer-rsa", "revoked"}) { // "revoked" has a serial with its top bit set
    SCOPED_TRACE(stem);
    TempDir work;
    // A nonce is random and would make a byte comparison impossible, so openssl is told to leave
    // it out. The exit code is asserted first because req.der can only be compared if openssl
    // wrote it.
    ASSERT_EQ(runProgram({"openssl", "ocsp", "-no_nonce", "-issuer", pki.file("issuing.pem").string(), "-cert",
                          pki.file(std::string(stem) + ".pem").string(), "-reqout", (work / "req.der").string()},
                         work / "log.txt"),
              0);
    // Both sides are turned into hexadecimal so that a mismatch prints as readable text.
    EXPECT_EQ(hexLower(OCSP::request(X509Cert(pki.der(stem)), issuer)), hexLower(asBytes(readFile(work / "req.der"))));
  }
}

TEST(OCSPResponse, AnswersOfOpenSSLsResponder) {
  const TestPKI &pki = TestPKI::shared();
  const X509Cert root(pki.der("root")), issuing(pki.der("issuing")), responder(pki.der("ocsp"));
  const X509Cert signer(pki.der("signer-rsa")), revoked(pki.der("revoked")), ec(pki.der("signer-ec"));

  // Asks about a certificate and reads the answer for that same certificate. Another kind of
  // answer is recorded as a failure and a default status is returned so that the test goes on;
  // ASSERT_TRUE cannot be used, as it returns without a value.
  const auto status = [&](const X509Cert &cert, const X509Cert &issuer) {
    const auto answer = OCSP::parse(postOCSP(pki, "ocsp", OCSP::request(cert, issuer)), cert, issuer);
    const auto *found = std::get_if<OCSP::CertificateStatus>(&answer);
    EXPECT_TRUE(found);
    return found ? *found : OCSP::CertificateStatus{};
  };
  const OCSP::CertificateStatus good = status(signer, issuing);
  EXPECT_FALSE(good.revoked);
  EXPECT_EQ(good.certificates, std::vector<Bytes>{responder.der}) << "the responder's certificate comes along";
  EXPECT_TRUE(status(revoked, issuing).revoked);
  // Issued by the root, which this responder does not serve: openssl answers "unknown", not revoked.
  EXPECT_FALSE(status(issuing, root).revoked);

  // The response covers only the signer's serial. Reading it for another certificate of the same
  // issuer must give NotInResponse, not the signer's status.
  const Bytes forSigner = postOCSP(pki, "ocsp", OCSP::request(signer, issuing));
  EXPECT_TRUE(std::holds_alternative<OCSP::NotInResponse>(OCSP::parse(forSigner, ec, issuing)));

  // The numbers are OCSPResponseStatus values of the OCSP standard: 6 is unauthorized and 3 is
  // tryLater.
  for (const auto &[path, code] : {std::pair{"ocsp/unauthorized", 6}, std::pair{"ocsp/trylater", 3}}) {
    SCOPED_TRACE(path);
    const auto answer = OCSP::parse(postOCSP(pki, path, OCSP::request(signer, issuing)), signer, issuing);
    // The alternative is asserted before std::get, which throws when the variant holds another
    // one.
    ASSERT_TRUE(std::holds_alternative<OCSP::ResponseStatus>(answer));
    EXPECT_EQ(std::get<OCSP::ResponseStatus>(answer).status, code);
  }
}

// Responses assembled from parts, for what responders rarely send.
const Bytes kNameHash = Bytes(20, 0x11);
// Twenty bytes is the length of a SHA-1 hash. The CertIDs built by certID() share these fillers,
// so they differ only in serial and hash algorithm.
const Bytes kKeyHash = Bytes(20, 0x22);
// The leading 00 is the sign octet that A1 needs; certID() writes the bytes unchanged as INTEGER
// contents.
const Bytes kSerial = {0x00, 0xA1, 0xB2};

Bytes certID(BytesView serial, std::string_view hashOID = OID::sha1) {
  return DER::sequence({DER::sequence({DER::oid(hashOID), DER::null}), DER::tlv(Tag::octetString, kNameHash),
                        DER::tlv(Tag::octetString, kKeyHash), DER::tlv(Tag::integer, serial)});
}

// certStatus is a choice told apart by its context tag: [0] is good, [1] revoked and [2] unknown.
// Good and unknown are empty and primitive, hence 80 and 82, while revoked holds a time and is
// constructed, hence A1.
const Bytes kGood = hx("80 00");
const Bytes kUnknown = hx("82 00");
// Serves as thisUpdate, producedAt and revocation time alike, as no expected result here depends
// on the date.
const Bytes kTime = DER::tlv(Tag::generalizedTime, asBytes("20260101000000Z"));

Bytes single(const Bytes &id, const Bytes &status) { return DER::sequence({id, status, kTime}); }

// The cases fill these members by position, so their order matters: a case that sets certs must
// also give a prefix and a responder, even if only {} and the default.
struct BasicParts {
  std::vector<Bytes> singles = {};
  Bytes prefix = {};                             // fields before responderID (a version)
  Bytes responder = DER::tlv(0xA2, hx("04 00")); // byKey
  Bytes certs = {};                              // the [0] field after the signature
};

// A successful OCSPResponse around a BasicOCSPResponse with this ResponseData.
Bytes wrapped(const Bytes &data, const Bytes &certs = {}) {
  // The signature is an empty BIT STRING, so reading the status cannot depend on verifying it.
  // Empty certs add no bytes, which leaves the optional field out.
  const Bytes basic = DER::sequence({data, DER::sequence({DER::oid(OID::sha256WithRSA)}), hx("03 01 00"), certs});
  // The OID names the basic response type, and the BasicOCSPResponse travels as DER inside an
  // OCTET STRING, so it is parsed in a second pass.
  const Bytes responseBytes = DER::sequence({DER::oid("1.3.6.1.5.5.7.48.1.1"), DER::tlv(Tag::octetString, basic)});
  return DER::sequence({hx("0a 01 00"), DER::tlv(Tag::context0, responseBytes)});
}

Bytes response(const BasicParts &parts) {
  return wrapped(DER::sequence({parts.prefix, parts.responder, kTime, DER::sequence(parts.singles)}), parts.certs);
}

TEST(OCSPResponse, ReadingOfBuiltResponses) {
  // A ready CertID is passed to parse() in place of a certificate and its issuer, so no real
  // certificate has to match the made-up hashes.
  const Bytes expected = certID(kSerial);
  const Bytes other = certID(hx("00 A1 B3"));
  const Bytes someCertificate = TestPKI::shared().der("root");
  struct Case {
    const char *name;
    Bytes response;
    // A case sets either this or status, and the loop picks its checks by status; a case with
    // neither would dereference an empty optional.
    std::optional<bool> revoked; // for certificateStatus
    std::optional<int> status;   // for responseStatus
    std::size_t certificates = 0;
  };
  const Bytes revokedStatus = DER::tlv(0xA1, kTime);
  // In the first-match case the revoked entry of another serial is skipped, the good entry
  // decides, and the later revoked entry for the same CertID is not consulted. The damaged
  // certificates field announces five bytes with three left, yet the status is still given, with
  // no certificates. A body is ignored when the status is not 0, and status 0 without a body is
  // reported as a ResponseStatus.
  const std::vector<Case> cases = {
      {"good", response({{single(expected, kGood)}}), false, {}},
      {"revoked", response({{single(expected, revokedStatus)}}), true, {}},
      {"unknown counts as not revoked", response({{single(expected, kUnknown)}}), false, {}},
      {"first match wins",
       response({{single(other, revokedStatus), single(expected, kGood), single(expected, revokedStatus)}}),
       false,
       {}},
      {"hash algorithm not compared", response({{single(certID(kSerial, OID::sha256), revokedStatus)}}), true, {}},
      {"version and byName responder",
       response({{single(expected, kGood)}, DER::tlv(0xA0, hx("02 01 00")), DER::tlv(0xA1, hx("30 00"))}),
       false,
       {}},
      {"certificates kept, non-certificates left out",
       response({{single(expected, kGood)},
                 {},
                 DER::tlv(0xA2, hx("04 00")),
                 DER::tlv(0xA0, DER::sequence({someCertificate, hx("30 03 02 01 05")}))}),
       false,
       {},
       1},
      {"a certificate after a non-certificate is still kept",
       response({{single(expected, kGood)},
                 {},
                 DER::tlv(0xA2, hx("04 00")),
                 DER::tlv(0xA0, DER::sequence({hx("30 03 02 01 05"), someCertificate}))}),
       false,
       {},
       1},
      {"damaged certificates field gives none",
       response({{single(expected, kGood)}, {}, DER::tlv(0xA2, hx("04 00")), hx("a0 05 30 07 00")}),
       false,
       {}},
      {"unsuccessful status", hx("30 03 0a 01 06"), {}, 6},
      {"successful without a body", hx("30 03 0a 01 00"), {}, 0},
      {"unsuccessful with a body", cat({hx("30 07 0a 01 01"), hx("a0 02 30 00")}), {}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const OCSP::Answer answer = OCSP::parse(c.response, expected);
    if (c.status) {
      ASSERT_TRUE(std::holds_alternative<OCSP::ResponseStatus>(answer));
      EXPECT_EQ(std::get<OCSP::ResponseStatus>(answer).status, *c.status);
    } else {
      ASSERT_TRUE(std::holds_alternative<OCSP::CertificateStatus>(answer));
      EXPECT_EQ(std::get<OCSP::CertificateStatus>(answer).revoked, *c.revoked);
      EXPECT_EQ(std::get<OCSP::CertificateStatus>(answer).certificates.size(), c.certificates);
    }
  }
  // A readable response that lacks the CertID is its own answer, neither good nor an error,
  // whether it lists other certificates or none.
  EXPECT_TRUE(std::holds_alternative<OCSP::NotInResponse>(OCSP::parse(response({{single(other, kGood)}}), expected)));
  EXPECT_TRUE(std::holds_alternative<OCSP::NotInResponse>(OCSP::parse(response({}), expected)));
}

TEST(OCSPResponse, MalformedResponsesFail) {
  const Bytes expected = certID(kSerial);
  // Several rows are valid DER of the wrong shape: in 30 07 0a 01 00 a0 02 04 00 the lengths add
  // up (3 + 4 = 7), but the body is an OCTET STRING where a sequence belongs. The certStatus 83 is
  // refused because the choice ends at [2], and the responder 04 00 because only A1 (byName) and
  // A2 (byKey) are known.
  const std::pair<const char *, Bytes> cases[] = {
      {"empty", {}},
      {"not a sequence", hx("04 03 0a 01 00")},
      {"empty sequence", hx("30 00")},
      {"empty status", hx("30 02 0a 00")},
      {"trailing bytes", hx("30 03 0a 01 06 00")},
      {"length past the end", hx("30 09 0a 01 00")},
      {"body not ResponseBytes", hx("30 07 0a 01 00 a0 02 04 00")},
      {"octet string not a BasicOCSPResponse", hx("30 0c 0a 01 00 a0 07 30 05 06 01 2a 04 00")},
      {"ResponseData without responses", wrapped(DER::sequence({DER::tlv(0xA2, hx("04 00")), kTime}))},
      {"unknown certStatus", response({{single(expected, hx("83 00"))}})},
      {"SingleResponse without a status", response({{DER::sequence({expected})}})},
      {"CertID of three fields", response({{single(DER::sequence({hx("30 00"), hx("04 00"), hx("04 00")}), kGood)}})},
      {"responder of another kind", response({{single(expected, kGood)}, {}, hx("04 00")})},
  };
  for (const auto &[name, bytes] : cases) {
    SCOPED_TRACE(name);
    // Broken input must throw and not come back as NotInResponse, or a caller would take it for a
    // readable response about other certificates.
    EXPECT_THROW(OCSP::parse(bytes, expected), DER::DERError);
  }
}

} // namespace
