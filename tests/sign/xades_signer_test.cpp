/*
 * Signs a small document with RSA and EC test keys and holds the XAdES output against an outside
 * judge, the xmlsec1 program, and against direct searches of its text. Keys and certificates come
 * from the shared test PKI or are made on the spot with openssl, and a signHash callback stands
 * where a card would sign. Signatures bound for xmlsec1 are first written to a temporary
 * directory, because it reads files. The text searches cover what a verifier does not report:
 * identifiers, escaping and the form of the time.
 */
#include "sign/xades_signer.h"

#include "asn1/der.h"
#include "test_signers.h"

#include "support/pki_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using Clock = std::chrono::system_clock;

const std::string kDocument = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<recete><hasta>Çağrı Işık</hasta></recete>";

// xmlsec1 checks both references (the base64 transform and exclusive canonicalisation of the signed
// properties) and the signature over the inclusively canonicalised SignedInfo.
int xmlsecVerify(const std::filesystem::path &signedFile, const std::vector<std::string> &trust) {
  // With no DTD, xmlsec1 must be told which attributes are identifiers. Without these two options
  // the "#..." references to the Object and the SignedProperties could not be resolved, and good
  // signatures would fail.
  std::vector<std::string> command = {"xmlsec1", "--verify",     "--id-attr:Id",
                                      "Object",  "--id-attr:Id", "http://uri.etsi.org/01903/v1.3.2#:SignedProperties"};
  command.insert(command.end(), trust.begin(), trust.end());
  command.push_back(signedFile.string());
  // The log lies beside the signed file, so a failed expectation can print it. Zero means that
  // xmlsec1 accepted the signature.
  return runProgram(command, signedFile.string() + ".log");
}

std::vector<std::string> matches(const std::string &text, const std::string &pattern) {
  std::vector<std::string> found;
  // The iterators keep a pointer to the expression, so it has to be a named object that outlives
  // the loop.
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    found.push_back((*it)[1]);
  return found;
}

TEST(XAdESSigner, IndependentVerifierAcceptsRsaAndEcSignaturesUpToTheRoot) {
  const TestPKI &pki = TestPKI::shared();
  TempDir dir;
  for (const std::string stem : {"signer-rsa", "signer-ec"}) {
    SCOPED_TRACE(stem);
    const std::string signature = XAdESSigner::sign(kDocument, pki.der(stem), stem == "signer-ec", Clock::now(),
                                                    TestSigners::fromKeyFile(pki.file(stem + ".key")));
    const auto file = writeFile(dir / (stem + ".xml"), signature);
    EXPECT_EQ(xmlsecVerify(file, {"--trusted-pem", pki.file("root.pem").string(), "--untrusted-pem",
                                  pki.file("issuing.pem").string()}),
              0)
        << readFile(file.string() + ".log");

    // A changed document no longer verifies.
    std::string tampered = signature;
    // Takes the first character after the start tag of the signed object. The document starts with
    // '<' (0x3C), whose top six bits are 15, base64 'P'; as 'Q' the same place decodes to '@'.
    // Both letters are valid base64, so the digest fails and not the decoding.
    const auto object = tampered.find("<Object Id=\"object-data-");
    const auto content = tampered.find('>', object) + 1;
    tampered[content] = tampered[content] == 'P' ? 'Q' : 'P';
    EXPECT_NE(xmlsecVerify(writeFile(dir / (stem + "-tampered.xml"), tampered),
                           {"--trusted-pem", pki.file("root.pem").string(), "--untrusted-pem",
                            pki.file("issuing.pem").string()}),
              0);
  }
}

TEST(XAdESSigner, FreshIdentifiersEachTimeAndTheSameDocumentDigest) {
  const TestPKI &pki = TestPKI::shared();
  const auto signHash = TestSigners::fromKeyFile(pki.file("signer-rsa.key"));
  const std::string first = XAdESSigner::sign(kDocument, pki.der("signer-rsa"), false, Clock::now(), signHash);
  const std::string second = XAdESSigner::sign(kDocument, pki.der("signer-rsa"), false, Clock::now(), signHash);
  const std::string idPattern = "Id=\"([A-Za-z-]+[0-9a-f]{8})\"";
  const auto firstIds = matches(first, idPattern), secondIds = matches(second, idPattern);
  // An assertion, because the loop below indexes four entries.
  ASSERT_EQ(firstIds.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NE(firstIds[i], secondIds[i]);
  const std::string digestPattern = "<DigestValue>([^<]*)</DigestValue>";
  // The first digest covers the document and must repeat. Other parts of the signature carry the
  // fresh identifiers, so the two outputs as a whole differ.
  EXPECT_EQ(matches(first, digestPattern)[0], matches(second, digestPattern)[0]);
  // A declaration is allowed only at the very start of an XML document, so output without one can
  // be placed inside another element.
  EXPECT_EQ(first.find("<?xml"), std::string::npos);
  EXPECT_EQ(first.find("/>"), std::string::npos) << "no self-closing elements";
}

TEST(XAdESSigner, IssuerNamesAreEscapedInsideTheSignedProperties) {
  TempDir dir;
  // A self-signed certificate has the same name as subject and issuer, which puts the awkward
  // characters &, <, > and the double quote into the issuer name.
  ASSERT_EQ(runProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-utf8", "-subj",
                        "/CN=R&D <Test> \"CA\"/O=Velmora", "-keyout", (dir / "key.pem").string(), "-outform", "DER",
                        "-out", (dir / "cert.der").string()},
                       dir / "openssl.log"),
            0);
  runProgram(
      {"openssl", "x509", "-inform", "DER", "-in", (dir / "cert.der").string(), "-out", (dir / "cert.pem").string()},
      dir / "openssl.log");
  const std::string der = readFile(dir / "cert.der");
  const std::string signature =
      XAdESSigner::sign(kDocument, asBytes(der), false, Clock::now(), TestSigners::fromKeyFile(dir / "key.pem"));
  // Two layers of quoting show here. The name value is first put in double quotes with its inner
  // quotes doubled, then &, < and > become entities; double quotes may stay as they are in element
  // text.
  EXPECT_NE(signature.find("CN=\"R&amp;D &lt;Test&gt; \"\"CA\"\"\""), std::string::npos) << signature;
  const auto file = writeFile(dir / "signed.xml", signature);
  // This certificate does not chain to the test root, so xmlsec1 gets its public key directly.
  EXPECT_EQ(xmlsecVerify(file, {"--pubkey-cert-pem", (dir / "cert.pem").string(), "--enabled-key-data", "rsa,x509"}), 0)
      << readFile(file.string() + ".log");
}

TEST(XAdESSigner, UnreadableCertificateFailsBeforeTheCardAndCardErrorsPassThrough) {
  auto record = std::make_shared<TestSigners::Record>();
  const TestPKI &pki = TestPKI::shared();
  const auto signHash = TestSigners::fromKeyFile(pki.file("signer-rsa.key"), TestSigners::ECForm::raw, record);
  // A SEQUENCE that announces three content bytes where only two follow.
  const Bytes garbage = {0x30, 0x03, 0x02, 0x01};
  EXPECT_THROW(XAdESSigner::sign(kDocument, garbage, false, Clock::now(), signHash), DER::DERError);
  // No call was recorded, so the certificate is parsed before any hash goes to the signing
  // callback.
  EXPECT_EQ(record->calls, 0);
  const auto failing = [](BytesView) -> Bytes { throw std::runtime_error("card removed"); };
  EXPECT_THROW(XAdESSigner::sign(kDocument, pki.der("signer-rsa"), false, Clock::now(), failing), std::runtime_error);
}

TEST(XAdESSigner, SigningTimeIsWrittenInUtcWhateverTheLocalZone) {
  ScopedEnvironment zone("TZ", "Europe/Istanbul");
  // Makes the C library take up the changed TZ. Istanbul is three hours ahead of UTC, so a local
  // time would read 06:04:05.
  tzset();
  // The extra 900 ms show that the fraction is cut off and not rounded: the expected text ends in
  // 05, not 06.
  const auto time = Clock::from_time_t(1704164645) + std::chrono::milliseconds(900); // 2024-01-02 03:04:05.9 UTC
  const TestPKI &pki = TestPKI::shared();
  const std::string signature = XAdESSigner::sign(kDocument, pki.der("signer-rsa"), false, time,
                                                  TestSigners::fromKeyFile(pki.file("signer-rsa.key")));
  EXPECT_NE(signature.find("<xades:SigningTime>2024-01-02T03:04:05Z</xades:SigningTime>"), std::string::npos);
}

} // namespace
