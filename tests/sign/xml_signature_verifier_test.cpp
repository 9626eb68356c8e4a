/*
 * Checks the XML signature verifier against signatures made by xmlsec1 from templates, by our own
 * XAdESSigner and by third parties, and against handwritten documents that are broken or costly.
 * Text usually goes through verifyText, and where a second opinion helps the same text is given to
 * xmlsec1. The tests tell apart three kinds of failure in a Result: an empty error for a signature
 * value that does not match, the "modified" text for a reference whose digest does not match, and
 * other texts for documents that could not be judged. A resolver for outside data is tested by
 * calling verifyXMLSignature directly.
 */
#include "sign/xml_signature_verifier.h"

#include "asn1/x509_cert.h"
#include "common/encoding.h"
#include "common/localized.h"
#include "sign/signature_verifier.h"
#include "sign/xades_signer.h"
#include "sign/xml_input.h"
#include "sign/xml_query.h"
#include "sign/xml_signing_time.h"
#include "test_signers.h"

#include "support/pki_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

namespace fs = std::filesystem;
using SignatureVerifier::Result;

const fs::path kCorpus = fs::path(VELMORA_SOURCE_DIR) / "tests/asn1/data";
// After parsing this is Tom & Jerry <3. Canonicalisation has to write the entities back, or the
// digest would not match.
constexpr std::string_view kObjectText = "Tom &amp; Jerry &lt;3";

// A template signed by xmlsec1 with the key and certificate of `stem` from the test PKI.
std::string xmlsecSign(const std::string &templateText, const std::string &stem, const TempDir &dir) {
  const TestPKI &pki = TestPKI::shared();
  const fs::path in = writeFile(dir / (stem + "-template.xml"), templateText), out = dir / (stem + "-signed.xml");
  // xmlsec1 takes the key and its certificate as one argument joined by a comma. The certificate
  // is what it writes into the template's empty X509Certificate.
  const std::string keys = pki.file(stem + ".key").string() + "," + pki.file(stem + ".pem").string();
  // Signing fills the elements that the template leaves empty: DigestValue, SignatureValue and
  // X509Certificate.
  EXPECT_EQ(runProgram({"xmlsec1", "--sign", "--privkey-pem", keys, "--output", out.string(), in.string()},
                       dir / (stem + "-sign.log")),
            0)
      << readFile(dir / (stem + "-sign.log"));
  return readFile(out);
}

// The reference verdict: xmlsec1 checks every reference and the signature, up to the test root.
bool xmlsecVerifies(const std::string &text, const TempDir &dir) {
  const TestPKI &pki = TestPKI::shared();
  // Every call in a test overwrites the same file and log, so judged.log always speaks of the
  // latest text only and has to be printed before the next call.
  const fs::path file = writeFile(dir / "judged.xml", text);
  return runProgram({"xmlsec1", "--verify", "--trusted-pem", pki.file("root.pem").string(), "--untrusted-pem",
                     pki.file("issuing.pem").string(), file.string()},
                    dir / "judged.log") == 0;
}

Result verifyText(const std::string &text) { return SignatureVerifier::verifyXML(asBytes(text)); }

// `text` with the character at `at` replaced by a different one of the same class.
std::string flipped(std::string text, std::size_t at) {
  // 'A' becomes 'B' and anything else becomes 'A'. Both are base64 letters, so a changed value
  // still decodes, to other bytes, and the test reaches the comparison and not a decoding error.
  text.at(at) = text[at] == 'A' ? 'B' : 'A';
  return text;
}

// Gives the tenth character of the element's content: the '>' of the start tag plus ten. `name`
// may run on into the attributes, as in Object Id="object-data-, to pick one element among
// several.
std::size_t insideElement(const std::string &text, const std::string &name) {
  const auto start = text.find("<" + name);
  return text.find('>', start) + 10;
}

// Where the marker text of the signed content lies: its first occurrence outside the signature value,
// whose base64 (random for ECDSA) may happen to hold the marker too.
std::size_t coveredAt(const std::string &text, std::string_view covered) {
  // The value's start and end tags bound the region to skip. If the text has no SignatureValue,
  // both bounds are npos and no occurrence is skipped.
  const std::size_t valueStart = text.find("<SignatureValue"), valueEnd = text.find("</SignatureValue>");
  std::size_t at = text.find(covered);
  while (at != std::string::npos && at > valueStart && at < valueEnd) at = text.find(covered, at + 1);
  return at;
}

std::string modified() { return localizedFormat("core_verify_modified_after_signing"); }
std::string failedPrefix() { return localizedFormat("core_verify_failed", {""}); }

// The expected fields are filled from the PKI's own DER file by the same fillCertificate. What is
// tested is therefore that the right certificate was taken out of the signature, not how names are
// formatted.
void expectCertificateFields(const Result &result, const std::string &stem) {
  Result expected;
  SignatureVerifier::fillCertificate(expected, X509Cert(TestPKI::shared().der(stem)));
  // Keeps two empty results from passing as equal.
  EXPECT_FALSE(expected.signerName.empty());
  EXPECT_EQ(result.signerName, expected.signerName);
  EXPECT_EQ(result.issuer, expected.issuer);
  EXPECT_EQ(result.serial, expected.serial);
  EXPECT_EQ(result.certificateNotAfter, expected.certificateNotAfter);
  EXPECT_TRUE(result.certificateInValidity);
}

// One row of the parameterised test: the pieces templateText sets into the document, and the
// verdict expected from our verifier. xmlsec1 has to accept every row as signed, whatever
// `verifies` says.
struct Template {
  const char *name;
  const char *stem;
  const char *c14n;      // SignedInfo's canonicalisation
  const char *method;    // SignatureMethod
  // Begins inside the Reference start tag and closes that tag itself, so a row without transforms
  // still ends in '>'.
  const char *reference; // the Reference's URI and Transforms
  const char *digest;    // DigestMethod
  bool verifies;         // our verdict on the untouched signature
  const char *covered;   // a text the reference covers, to be changed
};

constexpr const char *kExc = "http://www.w3.org/2001/10/xml-exc-c14n#";
constexpr const char *kInc = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";

// The rows vary both canonicalisations, the key type and the hashes; signature hash and digest
// hash differ in some rows, so mixing them up would show. A row without transforms relies on the
// inclusive canonicalisation that XML Signature prescribes by default.
const Template kTemplates[] = {
    {"ExclusiveEverywhereRsa", "signer-rsa", kExc, "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256",
     R"(URI="#obj"><Transforms><Transform Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"/></Transforms>)",
     "http://www.w3.org/2001/04/xmlenc#sha256", true, "Tom"},
    {"InclusiveEverywhereEcdsa", "signer-ec", kInc, "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256",
     R"(URI="#obj">)", "http://www.w3.org/2001/04/xmlenc#sha256", true, "Tom"},
    {"Base64TransformRsaSha512", "signer-rsa", kExc, "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512",
     R"(URI="#b64"><Transforms><Transform Algorithm="http://www.w3.org/2000/09/xmldsig#base64"/></Transforms>)",
     "http://www.w3.org/2001/04/xmldsig-more#sha384", true, "QUJD"},
    {"EcdsaSha384Sha1Digest", "signer-ec", kInc, "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha384",
     R"(URI="#obj"><Transforms><Transform Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"/></Transforms>)",
     "http://www.w3.org/2000/09/xmldsig#sha1", true, "Tom"},
    // The whole document: without a resolver this reference never matches.
    {"EnvelopedWholeDocument", "signer-rsa", kExc, "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256",
     R"(URI=""><Transforms><Transform Algorithm="http://www.w3.org/2000/09/xmldsig#enveloped-signature"/><Transform Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"/></Transforms>)",
     "http://www.w3.org/2001/04/xmlenc#sha256", false, "Payload"},
};

// GoogleTest finds this by argument-dependent lookup. Without it, a failing row would be printed
// as the raw bytes of the struct.
void PrintTo(const Template &t, std::ostream *os) { *os << t.name; }

// The document is shaped so that careless canonicalisation gives a wrong digest. The unused
// namespace on the root has to appear in the inclusive form of the Object and be absent from the
// exclusive one, and the attributes b="2" a="1" have to be sorted into a, b.
std::string templateText(const Template &t) {
  return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<root xmlns:unused="urn:unused" xmlns:p="urn:p">
  <p:payload>Payload text</p:payload>
  <Signature xmlns="http://www.w3.org/2000/09/xmldsig#">
    <SignedInfo><CanonicalizationMethod Algorithm=")") +
         t.c14n + R"("/><SignatureMethod Algorithm=")" + t.method + R"("/>
      <Reference )" +
         t.reference + R"(<DigestMethod Algorithm=")" + t.digest + R"("/><DigestValue/></Reference>
    </SignedInfo>
    <SignatureValue/>
    <KeyInfo><X509Data><X509Certificate/></X509Data></KeyInfo>
    <Object Id="obj"><p:data b="2" a="1">)" +
         std::string(kObjectText) + R"(</p:data></Object>
    <Object Id="b64">QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo=</Object>
  </Signature>
</root>
)";
}

class XmlsecSignatures : public testing::TestWithParam<Template> {};

// Our verdict on signatures xmlsec1 made, on copies with one byte of signed content changed and with one
// byte of the signature value changed, held against xmlsec1's verdict on the same files.
TEST_P(XmlsecSignatures, VerdictsAgreeWithXmlsecWhereTheRulesAllow) {
  const Template &t = GetParam();
  TempDir dir;
  const std::string signedText = xmlsecSign(templateText(t), t.stem, dir);
  // Stops here if the reference judge rejects the untouched file, since the comparisons below
  // would then mean nothing.
  ASSERT_TRUE(xmlsecVerifies(signedText, dir)) << readFile(dir / "judged.log");

  const Result result = verifyText(signedText);
  EXPECT_EQ(result.valid, t.verifies);
  // The row with the whole-document reference has a correct signature value but a reference that
  // never matches, so it reports the same text as a changed document.
  EXPECT_EQ(result.error, t.verifies ? "" : modified());
  EXPECT_EQ(result.signatureCount, 1);
  expectCertificateFields(result, t.stem);

  // Plus one hits the second character of the marker, so "Tom" becomes "TAm". The XML stays well
  // formed and only a digest can fail.
  const std::string changedContent = flipped(signedText, coveredAt(signedText, t.covered) + 1);
  EXPECT_FALSE(xmlsecVerifies(changedContent, dir));
  const Result contentResult = verifyText(changedContent);
  EXPECT_FALSE(contentResult.valid);
  EXPECT_EQ(contentResult.error, modified());

  const std::string changedValue = flipped(signedText, insideElement(signedText, "SignatureValue"));
  EXPECT_FALSE(xmlsecVerifies(changedValue, dir));
  const Result valueResult = verifyText(changedValue);
  EXPECT_FALSE(valueResult.valid);
  // The error is empty even for the row whose reference never matches. The signature value is
  // therefore decided first, and "modified" is reported only when that value is right.
  EXPECT_EQ(valueResult.error, "");
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits or underscores. A single row can then be chosen with a filter.
INSTANTIATE_TEST_SUITE_P(Templates, XmlsecSignatures, testing::ValuesIn(kTemplates),
                         [](const auto &info) { return std::string(info.param.name); });

std::string ourSignature(const std::string &stem, const std::string &document,
                         std::chrono::system_clock::time_point when) {
  const TestPKI &pki = TestPKI::shared();
  return XAdESSigner::sign(document, pki.der(stem), stem == "signer-ec", when,
                           TestSigners::fromKeyFile(pki.file(stem + ".key")));
}

// Our own XAdES signatures, judged by xmlsec1 too: valid with every field filled; a changed document or
// signed property is reported as modified; line breaks inside base64 text change nothing.
TEST(XMLSignatureVerifier, OwnXAdESSignatures) {
  TempDir dir;
  // Whole seconds, because SigningTime is written without a fraction and would not compare equal
  // after reading it back.
  const auto when = std::chrono::sys_seconds(std::chrono::seconds(1'767'225'600)); // 2026-01-01T00:00:00Z
  for (const std::string stem : {"signer-rsa", "signer-ec"}) {
    SCOPED_TRACE(stem);
    const std::string signature = ourSignature(stem, "<recete><hasta>Çağrı Işık</hasta></recete>", when);
    EXPECT_TRUE(xmlsecVerifies(signature, dir)) << readFile(dir / "judged.log");
    const Result result = verifyText(signature);
    EXPECT_TRUE(result.valid) << result.error;
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.signingTime, when);
    expectCertificateFields(result, stem);

    std::string laterTime = signature;
    // Plus one steps over the '>', and the four characters replaced are the year. The time lies in
    // the signed properties, which have their own reference, so the change shows up as a digest
    // mismatch just like a change to the document.
    laterTime.replace(laterTime.find(">2026-01-01T") + 1, 4, "2027");
    const std::string changedDocument = flipped(signature, insideElement(signature, "Object Id=\"object-data-"));
    for (const std::string &changedText : {changedDocument, laterTime}) {
      EXPECT_FALSE(xmlsecVerifies(changedText, dir));
      const Result changed = verifyText(changedText);
      EXPECT_FALSE(changed.valid);
      EXPECT_EQ(changed.error, modified());
    }

    std::string wrapped = signature;
    for (const std::string element : {"X509Certificate", "SignatureValue", "Object Id=\"object-data-"}) {
      // The breaks go in after the ninth and the third character of the content, both in the
      // middle of a group of four, where a decoder has to skip them. The later place is filled
      // first, so `at` is still right for the earlier one.
      const std::size_t at = insideElement(wrapped, element);
      wrapped.insert(at, "\r\n ");
      wrapped.insert(at - 6, "\n\t");
    }
    EXPECT_TRUE(verifyText(wrapped).valid);
  }
}

// A document larger than libxml2's default limit for one text node still verifies.
TEST(XMLSignatureVerifier, LargeSignedDocument) {
  // 12 MiB grow by a third in base64, to about 16.8 million characters in one text node. libxml2
  // stops at ten million unless it is told to allow huge documents.
  const std::string document = "<big>" + std::string(12 * 1024 * 1024, 'x') + "</big>";
  const Result result = verifyText(ourSignature("signer-rsa", document, std::chrono::system_clock::now()));
  EXPECT_TRUE(result.valid) << result.error;
}

// Of two signatures the last one is verified and both are counted.
TEST(XMLSignatureVerifier, TheLastOfSeveralSignaturesIsVerified) {
  const auto now = std::chrono::system_clock::now();
  const std::string good = ourSignature("signer-rsa", "<a/>", now);
  // A copy of the good signature, with the same identifiers and the same signed object, so the
  // verdict depends on the signature value alone.
  const std::string bad = flipped(good, insideElement(good, "SignatureValue"));
  // Both orders are needed: a verifier that took the first signature would give the opposite
  // answer in each.
  for (const auto &[first, second, valid] : {std::tuple(bad, good, true), std::tuple(good, bad, false)}) {
    const Result result = verifyText("<both>" + first + second + "</both>");
    EXPECT_EQ(result.signatureCount, 2);
    EXPECT_EQ(result.valid, valid);
  }
}

// Third-party signatures whose xmlsec1 verdicts are known (see tests/asn1/data/README.md).
TEST(XMLSignatureVerifier, ThirdPartySignatures) {
  // The altered file is expected to fail with an empty error as well, that is, on its signature
  // value and not on a reference digest.
  const struct {
    const char *file;
    bool valid;
  } files[] = {
      {"xmlsec-enveloping-sha256-rsa-sha256.xml", true},
      {"xmlsec-enveloping-sha256-ecdsa-sha256.xml", true},
      {"dss-XAdES-B-enveloping.xml", true},
      {"dss-xades-bes-issuer-linebreaks.xml", true},
      {"dss-signed-altered-refRemoved.xml", false},
  };
  for (const auto &file : files) {
    SCOPED_TRACE(file.file);
    const Result result = SignatureVerifier::verifyXML(kCorpus / file.file);
    EXPECT_EQ(result.valid, file.valid);
    EXPECT_EQ(result.error, "");
    EXPECT_FALSE(result.signerName.empty());
  }
  const Result xades = SignatureVerifier::verifyXML(kCorpus / "dss-XAdES-B-enveloping.xml");
  EXPECT_EQ(xades.signingTime, std::chrono::sys_days(std::chrono::year(2025) / 1 / 4) + std::chrono::hours(22) +
                                   std::chrono::minutes(25) + std::chrono::seconds(57));
}

// A reference to something outside the document matches only through a resolver that supplies the
// very bytes that were signed.
TEST(XMLSignatureVerifier, ExternalReferenceNeedsAResolver) {
  TempDir dir;
  const fs::path data = writeFile(dir / "data.txt", "external bytes");
  // xmlsec1 opens the file URI by itself when signing and verifying. Our verifier gets no resolver
  // in verifyText, so there the reference counts as not matching.
  const std::string uri = "file://" + data.string();
  const std::string signedText =
      xmlsecSign(R"(<doc><Signature xmlns="http://www.w3.org/2000/09/xmldsig#"><SignedInfo>
<CanonicalizationMethod Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/>
<SignatureMethod Algorithm="http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"/>
<Reference URI=")" + uri +
                     R"("><DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/><DigestValue/></Reference>
</SignedInfo><SignatureValue/><KeyInfo><X509Data><X509Certificate/></X509Data></KeyInfo></Signature></doc>)",
                 "signer-rsa", dir);
  ASSERT_TRUE(xmlsecVerifies(signedText, dir));
  EXPECT_EQ(verifyText(signedText).error, modified());

  const XMLDocument document = XMLInput::parse(asBytes(signedText));
  // The node belongs to `document`, which therefore has to stay alive for as long as the node is
  // used. Matching by local name needs no namespace prefix to be registered.
  xmlNode *signature = XMLQuery::first(document.get(), nullptr, "//*[local-name()='Signature']");
  // Builds a resolver that knows exactly one URI. It copies both strings, so it does not depend on
  // the caller's, and returns nullopt for any other URI; a verifier that asked for a differently
  // spelled URI would fail the first case.
  const auto resolve = [&](std::string_view asked, std::string answer) -> SignatureVerifier::XMLResolver {
    return [asked = std::string(asked), answer](std::string_view wanted) -> std::optional<Bytes> {
      if (wanted != asked) return std::nullopt;
      return Bytes(answer.begin(), answer.end());
    };
  };
  for (const auto &[answer, valid] : {std::pair("external bytes", true), std::pair("other bytes", false)}) {
    // A fresh Result for each answer, because verifyXMLSignature writes into the one it is given
    // and the first verdict must not leak into the second.
    Result result;
    SignatureVerifier::verifyXMLSignature(signature, document.get(), resolve(uri, answer), result);
    EXPECT_EQ(result.valid, valid) << answer;
  }
}

// Structural failures, each with its own text.
TEST(XMLSignatureVerifier, StructuralFailures) {
  const std::string certificate = base64Encode(TestPKI::shared().der("signer-rsa"));
  const std::string keyInfo =
      "<KeyInfo><X509Data><X509Certificate>" + certificate + "</X509Certificate></X509Data></KeyInfo>";
  // The inner elements carry no prefix and so lie in no namespace, unlike ds:Signature. The cases
  // that get past the certificate therefore also show that children are found by their local
  // names.
  const auto signature = [&](const std::string &inside) {
    return "<r><ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">" + inside + "</ds:Signature></r>";
  };
  const std::string signedInfo =
      "<SignedInfo><SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256\"/>"
      "<Reference URI=\"#x\"><DigestValue>AA==</DigestValue></Reference></SignedInfo>";
  // The cases also fix the order of the checks. Two of the certificate cases have no SignedInfo
  // either and still report the certificate, so it is read before the structure is judged. "AAAA"
  // decodes to three bytes, which cannot be split into the two equal halves of an ECDSA value. The
  // apostrophe in #a'b would end a quoted XPath string early; that must come out as unverifiable
  // and not as a modified document.
  const struct {
    const char *name;
    std::string document;
    std::string error; // the whole text, or the prefix of "core_verify_failed"
  } cases[] = {
      {"NotXML", "<r>", failedPrefix()},
      {"NoSignature", "<r><Signatur/></r>", localizedFormat("core_verify_no_xades")},
      {"NoCertificate", signature(signedInfo + "<SignatureValue>AAAA</SignatureValue>"),
       localizedFormat("core_verify_cert_unreadable")},
      {"CertificateNotBase64", signature("<KeyInfo><X509Certificate>MII*</X509Certificate></KeyInfo>"),
       localizedFormat("core_verify_cert_unreadable")},
      {"CertificateNotDER", signature("<KeyInfo><X509Certificate>AAAA</X509Certificate></KeyInfo>"),
       localizedFormat("core_verify_cert_unreadable")},
      {"NoSignedInfo", signature(keyInfo + "<SignatureValue>AAAA</SignatureValue>"),
       localizedFormat("core_verify_structure_incomplete")},
      {"NoSignatureValue", signature(keyInfo + signedInfo), localizedFormat("core_verify_structure_incomplete")},
      {"SignatureValueNotBase64", signature(keyInfo + signedInfo + "<SignatureValue>A*A=</SignatureValue>"),
       localizedFormat("core_verify_structure_incomplete")},
      {"OddLengthECDSAValue", signature(keyInfo + signedInfo + "<SignatureValue>AAAA</SignatureValue>"),
       failedPrefix()},
      {"IdThatBreaksTheXPath",
       signature(keyInfo + "<SignedInfo><Reference URI=\"#a'b\"/></SignedInfo><SignatureValue>AAAA</SignatureValue>"),
       failedPrefix()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const Result result = verifyText(c.document);
    EXPECT_FALSE(result.valid);
    EXPECT_TRUE(result.error.starts_with(c.error)) << result.error;
  }
  // With a certificate and nothing else the signature is incomplete, yet it has been counted and
  // its signer is already known.
  const Result incomplete = verifyText(signature(keyInfo));
  EXPECT_EQ(incomplete.signatureCount, 1);
  EXPECT_FALSE(incomplete.signerName.empty()) << "fields filled before a failure stay";
}

// References are bounded by the bytes they make the verifier canonicalise and hash, not by their number:
// many references to one large element end as unverifiable instead of hashing it again and again.
TEST(XMLSignatureVerifier, ReferencesCoveringTooMuchAreRefused) {
  const std::string reference = "<Reference URI=\"#o\"><DigestValue>AA==</DigestValue></Reference>";
  std::string references;
  // 300 references to an object of 1 MiB would mean about 300 MiB to canonicalise and hash, from a
  // document of little more than 1 MiB.
  for (int i = 0; i < 300; ++i) references += reference;
  const std::string document = "<r><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>" + references +
                               "</SignedInfo><SignatureValue>AAAA</SignatureValue><KeyInfo><X509Certificate>" +
                               base64Encode(TestPKI::shared().der("signer-rsa")) +
                               "</X509Certificate></KeyInfo><Object Id=\"o\">" + std::string(1024 * 1024, 'x') +
                               "</Object></Signature></r>";
  const Result result = verifyText(document);
  EXPECT_TRUE(result.error.starts_with(failedPrefix())) << result.error;

  // Nor may a SignedInfo hold an unbounded number of references, each with its own look-ups.
  std::string empty;
  for (int i = 0; i < 1001; ++i) empty += "<Reference/>";
  // Keeps everything around the references and swaps them for 1001 empty ones. These cover no
  // content, so the refusal has to come from their number.
  const std::string manyReferences =
      document.substr(0, document.find(reference)) + empty + document.substr(document.find("</SignedInfo>"));
  EXPECT_TRUE(verifyText(manyReferences).error.starts_with(failedPrefix()));

  // The counter-check: the same document with a single reference is not refused in this way, so
  // neither the large object nor the made-up digest is the cause above.
  EXPECT_FALSE(verifyText(document.substr(0, document.find(reference)) + reference +
                          document.substr(document.find("</SignedInfo>")))
                   .error.starts_with(failedPrefix()));
}

TEST(XMLSigningTime, InternetDateTimeForms) {
  using namespace std::chrono;
  const sys_seconds base = sys_days(year(2024) / 1 / 2) + hours(3) + minutes(4) + seconds(5);
  // The offset is subtracted to reach UTC: 06:04:05+03:00 and 01:34:05-01:30 are both 03:04:05Z.
  // White space around the text is ignored. An empty optional stands for text that is refused, so
  // an impossible date is not rolled over into the next month.
  const struct {
    const char *text;
    std::optional<sys_seconds> expected;
  } cases[] = {
      {"2024-01-02T03:04:05Z", base},
      {" \n\t2024-01-02T06:04:05+03:00\r\n", base},
      {"2024-01-02T01:34:05-01:30", base},
      {"2024-01-02T03:04:05", std::nullopt},      // no zone
      {"2024-01-02T03:04:05.5Z", std::nullopt},   // fractions are not the default form
      {"2024-02-30T03:04:05Z", std::nullopt},     // no such day
      {"2024-01-02T24:00:00Z", std::nullopt},     // no such hour
      {"2024-01-02T03:04:05+0300", std::nullopt}, // offset without its colon
      {"", std::nullopt},
  };
  for (const auto &c : cases) EXPECT_EQ(XMLSigningTime::parse(c.text), c.expected) << c.text;
}

// A file that cannot be opened is reported in the Result and not thrown.
TEST(XMLSignatureVerifier, UnreadableFile) {
  const Result result = SignatureVerifier::verifyXML(fs::path("/nonexistent/signed.xml"));
  EXPECT_FALSE(result.valid);
  EXPECT_TRUE(result.error.starts_with(failedPrefix())) << result.error;
}

} // namespace

// Documents that make canonicalisation far costlier than their size: a prefix declared above the apex is
// repeated on every child that uses it (a 200 KB document would canonicalise to 360 MB), and libxml2's
// inclusive canonicalisation visits the whole document for every reference. Both end with an error.
TEST(XMLSignatureVerifier, CanonicalisationOutOfProportionIsRefused) {
  const std::string dsig = "http://www.w3.org/2000/09/xmldsig#";
  // A real certificate, so that the documents get past the certificate check and as far as
  // canonicalisation.
  const std::string keyInfo =
      "<KeyInfo><X509Certificate>" + base64Encode(TestPKI::shared().der("signer-rsa")) + "</X509Certificate></KeyInfo>";
  const auto repeated = [](const std::string &text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
  };
  // The declaration is some 60,000 characters long and each of the 6,000 children takes six, so
  // the source stays small. In exclusive form a declaration is written where its prefix is first
  // used, and siblings cannot share it, so each child gets its own copy.
  const std::string longPrefix = R"( xmlns:a="urn:)" + std::string(60'000, 'u') + "\"";
  const std::string prefixedChildren = repeated("<a:x/>", 6'000);
  const std::string exc = "http://www.w3.org/2001/10/xml-exc-c14n#";
  const std::string excReference = R"(<Reference URI="#o"><Transforms><Transform Algorithm=")" + exc +
                                   R"("/></Transforms><DigestValue>AA==</DigestValue></Reference>)";
  // The first two cases put the same children in the two places that get canonicalised, SignedInfo
  // and a referenced object, so both paths need a bound. The third has an empty object, so output
  // size cannot stop it: 600 references over more than 20,000 nodes make over 12 million visits.
  const struct {
    const char *name;
    std::string document;
  } cases[] = {
      {"PrefixRepeatedInSignedInfo",
       "<r" + longPrefix + "><Signature xmlns=\"" + dsig + R"("><SignedInfo><CanonicalizationMethod Algorithm=")" +
           exc + R"("/>)" + prefixedChildren + excReference + "</SignedInfo><SignatureValue>AAAA</SignatureValue>" +
           keyInfo + R"(<Object Id="o"/></Signature></r>)"},
      {"PrefixRepeatedInAReference", "<r" + longPrefix + "><Signature xmlns=\"" + dsig + "\"><SignedInfo>" +
                                         excReference + "</SignedInfo><SignatureValue>AAAA</SignatureValue>" + keyInfo +
                                         R"(<Object Id="o">)" + prefixedChildren + "</Object></Signature></r>"},
      {"ManyInclusiveReferencesToALargeDocument",
       "<r><Signature xmlns=\"" + dsig + "\"><SignedInfo>" +
           repeated(R"(<Reference URI="#o"><DigestValue>AA==</DigestValue></Reference>)", 600) +
           "</SignedInfo><SignatureValue>AAAA</SignatureValue>" + keyInfo + R"(<Object Id="o"/></Signature>)" +
           repeated("<e/>", 20'000) + "</r>"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const Result result = verifyText(c.document);
    EXPECT_FALSE(result.valid);
    // Only the unverifiable text will do here. An empty error or "modified" would mean that the
    // costly work had been carried through to a verdict.
    EXPECT_TRUE(result.error.starts_with(failedPrefix())) << result.error;
  }
}
