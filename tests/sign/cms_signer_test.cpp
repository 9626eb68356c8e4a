#include "asn1/cms_inspect.h"
#include "asn1/der.h"
#include "asn1/oids.h"
#include "asn1/validity.h"
#include "asn1/x509_cert.h"
#include "canned_server.h"
#include "common/digest.h"
#include "common/encoding.h"
#include "common/errors.h"
#include "common/localized.h"
#include "sign/cms_signer.h"
#include "sign/timestamp_client.h"
#include "support/pki_fixture.h"
#include "test_signers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono;
using ::testing::HasSubstr;

// 1 March 2024, 12:00:05 UTC. A fixed time keeps the signed attributes the same from run to run,
// which the tests that compare whole signatures rely on.
const auto kSigningTime = sys_days(year(2024) / 3 / 1) + hours(12) + seconds(5);

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }
Bytes copy(BytesView v) { return Bytes(v.begin(), v.end()); }

// One signer of the test PKI: its certificate and a card stand-in for its key.
struct Signer {
  // Names the certificate in the PKI and, with ".key" added, the private key file.
  const char *stem;
  bool isEC;
  TestSigners::ECForm form;
};
constexpr Signer kRSA{"signer-rsa", false, TestSigners::ECForm::raw};
constexpr Signer kECRaw{"signer-ec", true, TestSigners::ECForm::raw};
constexpr Signer kECDER{"signer-ec", true, TestSigners::ECForm::der};

// The content comes in as a view, so the caller must keep the bytes alive until signing is done;
// the tests hold them in a named variable. The certificate is separate from the signer, so a test
// can pass a broken one.
CMSSigner::Request request(const Signer &signer, const Bytes &certificate, BytesView content,
                           std::shared_ptr<TestSigners::Record> record = nullptr) {
  const TestPKI &pki = TestPKI::shared();
  CMSSigner::Request r;
  r.content = {content};
  r.certificateDER = certificate;
  r.isEC = signer.isEC;
  r.signingTime = kSigningTime;
  r.signHash = TestSigners::fromKeyFile(pki.file(std::string(signer.stem) + ".key"), signer.form, std::move(record));
  return r;
}

// `openssl cms -verify` of a detached signature over `content` against the test CA.
struct Verdict {
  int status;
  std::string output;
};
Verdict opensslVerify(BytesView cms, BytesView content) {
  const TestPKI &pki = TestPKI::shared();
  TempDir work;
  writeFile(work / "sig.p7s", asText(cms));
  writeFile(work / "data.bin", asText(content));
  // The -binary option keeps openssl from converting line ends, which would change the digest of
  // the content.
  const int status = runProgram({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in",
                                 (work / "sig.p7s").string(), "-content", (work / "data.bin").string(), "-CAfile",
                                 pki.file("chain.pem").string(), "-out", "/dev/null"},
                                work / "log.txt");
  // The log is read while the return value is built, before the temporary directory is destroyed.
  return {status, readFile(work / "log.txt")};
}

// `openssl ts -verify` of a token against the SHA-256 of a signature value.
Verdict opensslVerifyToken(BytesView token, BytesView signatureValue) {
  const TestPKI &pki = TestPKI::shared();
  TempDir work;
  writeFile(work / "token.der", asText(token));
  // The token is checked against a digest given in hex, so the signature value itself is not
  // needed as a file. With -token_in the input is a bare token and not a whole time-stamp
  // response. The issuing certificate only helps to build the chain; trust comes from the root.
  const int status = runProgram({"openssl", "ts", "-verify", "-digest", hexLower(sha256(signatureValue)), "-token_in",
                                 "-in", (work / "token.der").string(), "-CAfile", pki.file("root.pem").string(),
                                 "-untrusted", pki.file("issuing.pem").string()},
                                work / "log.txt");
  return {status, readFile(work / "log.txt")};
}

// The elements of the first SignerInfo of a CMS.
std::vector<DER::Node> signerInfoFields(BytesView cms) {
  // The tests index the result by position: 0 version, 1 signer identifier, 2 digest algorithm, 3
  // signed attributes, 4 signature algorithm, 5 signature value and, only with a time-stamp, 6
  // unsigned attributes. That numbering holds because the signed attributes are present.
  const auto info = CMSInspect::firstSignerInfo(cms);
  if (!info) throw std::runtime_error("no SignerInfo");
  return DER::parseAll(info->content());
}

class CMSSignerVerifies : public ::testing::TestWithParam<std::tuple<Signer, bool>> {};

TEST_P(CMSSignerVerifies, WithOpenSSL) {
  const auto [signer, withTimestamp] = GetParam();
  const TestPKI &pki = TestPKI::shared();
  // Set in the run without a time-stamp too, so there the absence of a token is due to the request
  // and not to a missing service.
  ScopedEnvironment tsa(TimestampClient::kServicesVariable, pki.url("tsa"));
  const Bytes certificate = pki.der(signer.stem);
  const Bytes content = bytesOf("Belge içeriği: the bytes of the signed file.\n");
  CMSSigner::Request r = request(signer, certificate, content);
  TimestampOutcome outcome;
  r.timestamp = withTimestamp;
  r.timestampOutcome = &outcome;
  const Bytes cms = CMSSigner::sign(r);

  const Verdict verdict = opensslVerify(cms, content);
  EXPECT_EQ(verdict.status, 0) << verdict.output;
  EXPECT_THAT(verdict.output, HasSubstr("CMS Verification successful"));
  EXPECT_NE(opensslVerify(cms, bytesOf("other content")).status, 0) << "other content must not verify";

  EXPECT_EQ(outcome.requested, withTimestamp);
  EXPECT_EQ(outcome.added, withTimestamp);
  EXPECT_FALSE(outcome.error.has_value());
  const auto token = CMSInspect::signatureTimestampToken(cms);
  // Compares presence in both directions: a token that was not asked for fails the test as well.
  ASSERT_EQ(token.has_value(), withTimestamp);
  if (withTimestamp) {
    const auto fields = signerInfoFields(cms);
    // Seven fields are the six of a plain signature plus the unsigned attributes that carry the
    // token.
    ASSERT_EQ(fields.size(), 7u);
    // The time-stamp covers the content of the signature's OCTET STRING, without its tag and
    // length bytes.
    const Verdict tokenVerdict = opensslVerifyToken(*token, fields[5].content());
    EXPECT_EQ(tokenVerdict.status, 0) << tokenVerdict.output;
    EXPECT_THAT(tokenVerdict.output, HasSubstr("Verification: OK"));
  }
}

// Three signers, each with and without a time-stamp, give six tests. The name function must return
// unique names of letters and digits, such as ECRawWithTimestamp.
INSTANTIATE_TEST_SUITE_P(Signers, CMSSignerVerifies,
                         ::testing::Combine(::testing::Values(kRSA, kECRaw, kECDER), ::testing::Bool()),
                         [](const auto &info) {
                           const Signer &s = std::get<0>(info.param);
                           std::string name = !s.isEC ? "RSA" : s.form == TestSigners::ECForm::raw ? "ECRaw" : "ECDER";
                           return name + (std::get<1>(info.param) ? "WithTimestamp" : "WithoutTimestamp");
                         });

TEST(CMSSignerStructure, ExactLayout) {
  const TestPKI &pki = TestPKI::shared();
  const Bytes certificate = pki.der("signer-rsa");
  const X509Cert cert(certificate);
  const Bytes content = bytesOf("content");
  auto record = std::make_shared<TestSigners::Record>();
  const Bytes cms = CMSSigner::sign(request(kRSA, certificate, content, record));

  const auto contentInfo = DER::parseAll(DER::parse(cms).content());
  ASSERT_EQ(contentInfo.size(), 2u);
  EXPECT_EQ(contentInfo[0].oidString(), OID::signedData);
  // 0xA0 is the explicit [0] tag around the SignedData.
  EXPECT_EQ(contentInfo[1].tag, 0xA0);
  const auto signedData = DER::parseAll(CMSInspect::signedData(cms).content());
  ASSERT_EQ(signedData.size(), 5u);
  EXPECT_EQ(signedData[0].raw, DER::integer(1));
  EXPECT_EQ(signedData[1].raw, DER::set({DER::sequence({DER::oid(OID::sha256)})})) << "SHA-256 without parameters";
  EXPECT_EQ(signedData[2].raw, DER::sequence({DER::oid(OID::data)})) << "detached: no eContent";
  EXPECT_EQ(signedData[3].raw, DER::tlv(0xA0, certificate)) << "the signer certificate only";
  EXPECT_EQ(signedData[4].tag, 0x31);
  ASSERT_EQ(DER::parseAll(signedData[4].content()).size(), 1u);

  const auto info = signerInfoFields(cms);
  ASSERT_EQ(info.size(), 6u) << "no unsigned attributes without a time-stamp";
  EXPECT_EQ(info[0].raw, DER::integer(1));
  EXPECT_EQ(info[1].raw, DER::sequence({cert.issuerRaw, DER::tlv(0x02, cert.serialMagnitude)}));
  EXPECT_EQ(info[2].raw, DER::sequence({DER::oid(OID::sha256)}));
  EXPECT_EQ(info[3].tag, 0xA0);
  // The RSA algorithm carries an explicit NULL as parameters, whereas the digest algorithm above
  // and the ECDSA one have none.
  EXPECT_EQ(info[4].raw, DER::sequence({DER::oid(OID::sha256WithRSA), DER::null}));
  EXPECT_EQ(info[5].raw, DER::tlv(0x04, record->lastSignature));

  // The [0] signed attributes and the SET that was hashed differ only in their first byte.
  Bytes hashedSet = info[3].raw;
  hashedSet[0] = 0x31;
  EXPECT_EQ(record->lastDigest, sha256(hashedSet));
  // A single signature must cost a single card operation.
  EXPECT_EQ(record->calls, 1);

  const auto attributes = DER::parseAll(info[3].content());
  ASSERT_EQ(attributes.size(), 4u);
  // An attribute is a SEQUENCE of its type and a SET, here with exactly one value.
  const auto attribute = [](const Bytes &type, const Bytes &value) { return DER::sequence({type, DER::set({value})}); };
  EXPECT_EQ(attributes[0].raw, attribute(DER::oid(OID::contentType), DER::oid(OID::data)));
  EXPECT_EQ(attributes[1].raw, attribute(DER::oid(OID::signingTime), DER::utcTime(kSigningTime)));
  EXPECT_EQ(attributes[2].raw, attribute(DER::oid(OID::messageDigest), DER::tlv(0x04, sha256(content))));
  // The hash algorithm is left out of the innermost SEQUENCE because SHA-256 is its default and
  // DER does not encode defaults. Only the certificate's hash remains, inside three nested
  // SEQUENCEs.
  EXPECT_EQ(attributes[3].raw,
            attribute(DER::oid(OID::signingCertificateV2),
                      DER::sequence({DER::sequence({DER::sequence({DER::tlv(0x04, sha256(certificate))})})})));
  // DER sorts the members of a SET OF by their encoded bytes. Each attribute starts with 0x30 and
  // a single length byte, so the shorter one comes first. For the first, 11 bytes of type OID and
  // a 13-byte SET around another 11-byte OID make 24.
  std::vector<std::size_t> contentLengths;
  for (const auto &a : attributes) contentLengths.push_back(a.content().size());
  EXPECT_EQ(contentLengths, (std::vector<std::size_t>{24, 28, 47, 55})) << "DER SET order";
}

TEST(CMSSignerStructure, ECSignatureAlgorithmHasNoParameters) {
  const TestPKI &pki = TestPKI::shared();
  auto record = std::make_shared<TestSigners::Record>();
  const Bytes content = bytesOf("x");
  const Bytes cms = CMSSigner::sign(request(kECRaw, pki.der("signer-ec"), content, record));
  const auto info = signerInfoFields(cms);
  EXPECT_EQ(info[4].raw, DER::sequence({DER::oid(OID::ecdsaWithSHA256)}));
  EXPECT_EQ(record->lastSignature.size(), 64u) << "the card answered raw r||s";
  // The recorded raw value is 64 bytes, twice 32 for P-256, and must appear in the CMS after
  // conversion to DER.
  EXPECT_EQ(copy(info[5].content()), CMSSigner::ecdsaDER(record->lastSignature));
}

TEST(CMSSignerStructure, DeterministicForRSA) {
  const TestPKI &pki = TestPKI::shared();
  const Bytes certificate = pki.der("signer-rsa");
  const Bytes content = bytesOf("same");
  // RSA PKCS#1 v1.5 uses no random input and the signing time is fixed, so two runs must agree
  // byte for byte. The same comparison would not suit ECDSA signatures made with random nonces.
  EXPECT_EQ(CMSSigner::sign(request(kRSA, certificate, content)), CMSSigner::sign(request(kRSA, certificate, content)));
}

TEST(CMSSignerStructure, ContentPiecesAreHashedInOrder) {
  const TestPKI &pki = TestPKI::shared();
  const Bytes certificate = pki.der("signer-rsa");
  const Bytes whole = bytesOf("first part|second part");
  CMSSigner::Request pieces = request(kRSA, certificate, whole);
  // The first 11 bytes are "first part|". Swapped or skipped pieces would change the message
  // digest and with it the signature.
  pieces.content = {BytesView(whole).first(11), BytesView(whole).subspan(11)};
  EXPECT_EQ(CMSSigner::sign(pieces), CMSSigner::sign(request(kRSA, certificate, whole)));
  // One empty view: the message digest is then the SHA-256 of zero bytes, and the signature must
  // still verify.
  CMSSigner::Request empty = request(kRSA, certificate, {});
  EXPECT_EQ(opensslVerify(CMSSigner::sign(empty), {}).status, 0) << "empty content";
}

TEST(CMSSignerStructure, SignerCertificateFoundBySerial) {
  const TestPKI &pki = TestPKI::shared();
  const Bytes certificate = pki.der("revoked"); // serial 00 A1 B2, sign octet included
  const Bytes content = bytesOf("x");
  // The signing key is that of signer-rsa whichever certificate is passed. That is enough here,
  // since the test looks only at the identifier and the certificate and does not verify the
  // signature.
  const Bytes cms = CMSSigner::sign(request(kRSA, certificate, content));
  const auto info = signerInfoFields(cms);
  const auto sid = DER::parseAll(info[1].content());
  // Tag 0x02, length 3, then the serial. Without the zero octet 0xA1 would make the INTEGER
  // negative and the identifier would no longer match the certificate.
  EXPECT_EQ(sid[1].raw, (Bytes{0x02, 0x03, 0x00, 0xA1, 0xB2})) << "serial copied byte for byte";
  const auto certificates = CMSInspect::certificates(cms);
  ASSERT_EQ(certificates.size(), 1u);
  EXPECT_EQ(CMSInspect::signerCertificate(cms, certificates), X509Cert(certificate));
}

TEST(CMSSignerFailures, UnreadableCertificateAsksNoCard) {
  const TestPKI &pki = TestPKI::shared();
  auto record = std::make_shared<TestSigners::Record>();
  const Bytes content = bytesOf("x");
  EXPECT_THROW(CMSSigner::sign(request(kRSA, bytesOf("not a certificate"), content, record)), DER::DERError);
  Bytes trailing = pki.der("signer-rsa");
  // One byte after the end of the certificate makes it unreadable too, although the part before it
  // parses.
  trailing.push_back(0);
  EXPECT_THROW(CMSSigner::sign(request(kRSA, trailing, content, record)), DER::DERError);
  // The certificate has to be read before signHash is called, so neither attempt reaches the card.
  EXPECT_EQ(record->calls, 0);
}

TEST(CMSSignerFailures, CardErrorsPassUnchanged) {
  const TestPKI &pki = TestPKI::shared();
  const Bytes content = bytesOf("x");
  CMSSigner::Request r = request(kRSA, pki.der("signer-rsa"), content);
  // Stands for a card that refuses the PIN. sign must let this exception through as it is, because
  // its code, PIN flag and details would be lost if it were wrapped in a SigningError.
  r.signHash = [](BytesView) -> Bytes {
    throw CardError("core_pkcs11_pin_incorrect", "PIN_INCORRECT", {{"az_deneme", true}}, true);
  };
  try {
    CMSSigner::sign(r);
    FAIL() << "expected the card's error";
  } catch (const CardError &error) {
    EXPECT_STREQ(error.what(), "core_pkcs11_pin_incorrect");
    EXPECT_EQ(error.code(), "PIN_INCORRECT");
    EXPECT_TRUE(error.isPinError());
    EXPECT_TRUE(error.details().at("az_deneme"));
  }
}

TEST(CMSSignerFailures, UnreadableECSignature) {
  const TestPKI &pki = TestPKI::shared();
  const Bytes content = bytesOf("x");
  CMSSigner::Request r = request(kECRaw, pki.der("signer-ec"), content);
  // 65 bytes of 0x11 do not start like a DER SEQUENCE and cannot be halved into r and s, so
  // neither reading is possible. The length is reported in the message.
  r.signHash = [](BytesView) { return Bytes(65, 0x11); };
  try {
    CMSSigner::sign(r);
    FAIL() << "expected SigningError";
  } catch (const SigningError &error) {
    EXPECT_EQ(std::string(error.what()), localizedFormat("core_cms_ecdsa_decode_failed", {"65"}));
    EXPECT_THAT(error.what(), HasSubstr("65"));
  }
}

// The time-stamp never fails the signature: each failure leaves a valid CAdES-BES and a reason.
TEST(CMSSignerTimestamp, FailuresLeaveAValidSignature) {
  TestPKI &pki = TestPKI::shared();
  struct Case {
    const char *name;
    std::string services;
    std::string reason;
  };
  // Has to outlive the loop, because the port refuses connections only while this object holds it.
  const ClosedPort port;
  const std::string closed = port.url("tsa");
  // Two reasons are told apart: no service answered at all, or an answer came but was of no use. A
  // rejection, a wrong imprint, HTTP 500 and bytes that are not DER all count as the second.
  const Case cases[] = {
      {"every service refuses the connection", closed + " " + closed, localizedFormat("core_tsa_reason_no_answer")},
      {"rejection", pki.url("tsa/reject"), localizedFormat("core_tsa_reason_refused")},
      {"wrong imprint", pki.url("tsa/imprint"), localizedFormat("core_tsa_reason_refused")},
      {"HTTP 500", pki.url("status/500"), localizedFormat("core_tsa_reason_refused")},
      {"not DER", pki.url("tsa/garbage"), localizedFormat("core_tsa_reason_refused")},
  };
  const Bytes certificate = pki.der("signer-ec");
  const Bytes content = bytesOf("content");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Created inside the loop, so each case runs with its own list of services.
    ScopedEnvironment tsa(TimestampClient::kServicesVariable, c.services);
    CMSSigner::Request r = request(kECRaw, certificate, content);
    TimestampOutcome outcome;
    r.timestamp = true;
    r.timestampOutcome = &outcome;
    const Bytes cms = CMSSigner::sign(r);
    EXPECT_TRUE(outcome.requested);
    EXPECT_FALSE(outcome.added);
    EXPECT_EQ(outcome.error, c.reason);
    EXPECT_EQ(signerInfoFields(cms).size(), 6u) << "no unsigned attributes";
    // The signature is complete without the time-stamp, so openssl must accept it in every one of
    // these cases.
    EXPECT_EQ(opensslVerify(cms, content).status, 0);
  }
}

TEST(CMSSignerTimestamp, SecondServiceAfterAFailingFirst) {
  TestPKI &pki = TestPKI::shared();
  // The list is separated by a comma here and by a space in the test before; both must work.
  ScopedEnvironment tsa(TimestampClient::kServicesVariable, pki.url("status/500") + "," + pki.url("tsa"));
  // The PKI server is shared, and requests left from other tests would upset the count below.
  pki.clearRequests();
  const Bytes content = bytesOf("content");
  CMSSigner::Request r = request(kRSA, pki.der("signer-rsa"), content);
  TimestampOutcome outcome;
  r.timestamp = true;
  r.timestampOutcome = &outcome;
  const Bytes cms = CMSSigner::sign(r);
  EXPECT_TRUE(outcome.added);
  EXPECT_FALSE(outcome.error);
  ASSERT_TRUE(CMSInspect::signatureTimestampToken(cms));
  const auto requests = pki.requests();
  // Exactly two requests in list order: the failing service is asked once and the next one
  // follows.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/status/500");
  EXPECT_EQ(requests[1].path, "/tsa");
  const auto info = signerInfoFields(cms);
  // Comparing whole bodies works because requestBody gives the same bytes for the same digest.
  EXPECT_EQ(requests[1].body, TimestampClient::requestBody(sha256(info[5].content())))
      << "the time-stamp covers the signature value";
}

TEST(CMSSignerTimestamp, NoOutcomeObjectIsFine) {
  const TestPKI &pki = TestPKI::shared();
  const ClosedPort port;
  ScopedEnvironment tsa(TimestampClient::kServicesVariable, port.url());
  const Bytes content = bytesOf("x");
  CMSSigner::Request r = request(kRSA, pki.der("signer-rsa"), content);
  // timestampOutcome stays unset, so sign has nowhere to report the failed time-stamp and must
  // still return a plain signature.
  r.timestamp = true;
  EXPECT_EQ(signerInfoFields(CMSSigner::sign(r)).size(), 6u);
}

TEST(CMSSignerECDSA, ConversionCases) {
  struct Case {
    const char *name;
    Bytes input;
    std::optional<Bytes> output; // nothing: SigningError
  };
  const Bytes r32(32, 0x11), s32(32, 0x22);
  // 0x81 has its top bit set, so r needs a zero byte in front to stay positive. The other number
  // is 31 zero bytes and a 5, which shrinks to 02 01 05.
  Bytes highR(32, 0x81), lowS(32, 0x00);
  lowS[31] = 0x05;
  const auto raw = [](const Bytes &a, const Bytes &b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
  };
  const Bytes der = DER::sequence({DER::unsignedInteger(r32), DER::unsignedInteger(s32)});
  // The DER reading must be tried before the halving: the shortest signature, r = 1 and s = 1, has
  // 8 bytes and could be split as well. It must also be strict. The six-byte input holds two empty
  // INTEGERs, so it is no signature and is halved into 30 04 02 and 00 02 00. A trailing byte
  // turns the 70-byte DER into 71 bytes, which fails as raw. Empty input has an even length and
  // yet must be refused.
  const Case cases[] = {
      {"raw 64 bytes", raw(r32, s32), der},
      {"top bit set gets a zero byte", raw(highR, s32),
       DER::sequence({DER::tlv(0x02, raw(Bytes{0x00}, highR)), DER::unsignedInteger(s32)})},
      {"leading zeros removed", raw(r32, lowS), DER::sequence({DER::unsignedInteger(r32), Bytes{0x02, 0x01, 0x05}})},
      {"DER passes unchanged", der, der},
      {"shortest DER passes unchanged", Bytes{0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01},
       Bytes{0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01}},
      {"DER with trailing byte is read as raw", raw(der, Bytes{0x00}), std::nullopt /* odd length */},
      {"six-byte DER-like input is raw", Bytes{0x30, 0x04, 0x02, 0x00, 0x02, 0x00},
       DER::sequence({DER::unsignedInteger(Bytes{0x30, 0x04, 0x02}), DER::unsignedInteger(Bytes{0x00, 0x02, 0x00})})},
      {"SEQUENCE of three INTEGERs is raw", DER::sequence({DER::integer(1), DER::integer(2), DER::integer(3)}),
       std::nullopt /* 11 bytes */},
      {"empty", Bytes{}, std::nullopt},
      {"65 bytes", Bytes(65, 0x11), std::nullopt},
      {"P-384 raw 96 bytes", Bytes(96, 0x33),
       DER::sequence({DER::unsignedInteger(Bytes(48, 0x33)), DER::unsignedInteger(Bytes(48, 0x33))})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.output) {
      EXPECT_EQ(CMSSigner::ecdsaDER(c.input), *c.output);
    } else {
      try {
        CMSSigner::ecdsaDER(c.input);
        // ADD_FAILURE records the failure and goes on, so the remaining cases still run; FAIL
        // would leave the test.
        ADD_FAILURE() << "expected SigningError";
      } catch (const SigningError &error) {
        EXPECT_EQ(std::string(error.what()),
                  localizedFormat("core_cms_ecdsa_decode_failed", {std::to_string(c.input.size())}));
      }
    }
  }
}

} // namespace
