// The PDF path of the signature verifier, held against pdfsig on PDFs signed by pdfsig itself, by the
// fixture script minipades.py (openssl underneath) and by third-party projects, with tampered copies.

#include "cms_anatomy.h"
#include "reference_signatures.h"

#include "common/encoding.h"
#include "common/localized.h"
#include "sign/signature_verifier.h"
#include "support/pki_fixture.h"
#include "support/temp_dir.h"
#include "support/test_pdf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>

namespace {

namespace fs = std::filesystem;
using namespace ReferenceSignatures;
using SignatureVerifier::Result;

const std::string kValid = "Signature is Valid.";

std::string failed(const std::string &why) { return localizedFormat("core_verify_failed", {why}); }
const std::string kByteRangeUnusable = failed(localizedFormat("core_pdf_parse_failed", {"ByteRange"}));

// The numbers of the last /ByteRange of `pdf` and where its last number's digits sit.
struct LastByteRange {
  std::size_t a, b, c, d;
  std::size_t dPosition, dLength;
};

LastByteRange lastByteRange(const std::string &pdf) {
  static const std::regex byteRange(R"(/ByteRange\s*\[\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+))");
  std::smatch last;
  for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), byteRange); it != std::sregex_iterator(); ++it)
    last = *it;
  EXPECT_FALSE(last.empty()) << "no /ByteRange";
  const auto number = [&](int i) { return static_cast<std::size_t>(std::stoull(last[i].str())); };
  return {number(1),
          number(2),
          number(3),
          number(4),
          static_cast<std::size_t>(last.position(4)),
          static_cast<std::size_t>(last.length(4))};
}

// Offsets in the file of a hexadecimal digit of the last signature's value and of its signed
// attributes (when it has them).
struct SignatureDigits {
  std::size_t value;
  std::optional<std::size_t> signedAttribute;
};

SignatureDigits signatureDigits(const std::string &pdf) {
  const LastByteRange range = lastByteRange(pdf);
  const std::size_t hexStart = range.b + 1;
  const auto decoded = hexDecode(std::string_view(pdf).substr(hexStart, range.c - range.b - 2));
  const CmsAnatomy anatomy = CmsAnatomy::of(*decoded);
  SignatureDigits digits{hexStart + 2 * anatomy.signatureValue, std::nullopt};
  if (anatomy.signedAttribute) digits.signedAttribute = hexStart + 2 * *anatomy.signedAttribute + 1;
  return digits;
}

char otherHexDigit(char digit) { return digit == '0' ? '1' : '0'; }

// The tampered copies every signed PDF is checked in, each with the verdict our rules give for it.
struct Tampered {
  const char *what;
  std::string pdf;
  bool valid;
  std::string error;
};

std::vector<Tampered> tamperedCopies(const std::string &pdf) {
  const LastByteRange range = lastByteRange(pdf);
  const SignatureDigits digits = signatureDigits(pdf);
  std::vector<Tampered> copies;

  std::string content = pdf;
  const std::size_t text = content.find("Test document");
  EXPECT_NE(text, std::string::npos);
  content[text] = 't';
  copies.push_back({"byte of the signed content", content, false, ""});

  std::string value = pdf;
  value[digits.value] = otherHexDigit(value[digits.value]);
  copies.push_back({"byte of the signature value", value, false, ""});

  if (digits.signedAttribute) {
    std::string attribute = pdf;
    attribute[*digits.signedAttribute] = otherHexDigit(attribute[*digits.signedAttribute]);
    copies.push_back({"byte of a signed attribute", attribute, false, ""});
  }

  copies.push_back({"bytes appended after the signed revision", pdf + "\n% a later revision\n", true, ""});

  std::string shortRange = pdf;
  std::string shorter = std::to_string(range.d - 1);
  shorter.resize(range.dLength, ' ');
  shortRange.replace(range.dPosition, range.dLength, shorter);
  copies.push_back({"a /ByteRange that stops before the end", shortRange, false, ""});
  return copies;
}

class PDFVerification : public testing::Test {
protected:
  static void SetUpTestSuite() { TestPKI::shared(); }

  fs::path chain() const { return TestPKI::shared().file("chain.pem"); }

  Result verify(const std::string &pdf, const std::string &name) {
    const fs::path file = writeFile(work_ / name, pdf);
    return SignatureVerifier::verifyPDF(file);
  }

  TempDir work_;
};

// Signed PDFs from pdfsig -add-signature and minipades.py, untouched and tampered: our verdict is
// pdfsig's on each. A changed byte in a range under signed attributes is reported as a change after
// signing.
TEST_F(PDFVerification, VerdictsAgreeWithPdfsig) {
  const fs::path base = miniPdf(work_ / "base.pdf");
  const fs::path rsa = miniPades(base, pkiSigner("signer-rsa"), chain(), work_ / "rsa.pdf");
  struct Signed {
    const char *name;
    fs::path file;
    int count;
  } signedFiles[] = {
      {"pdfsig, RSA, adbe.pkcs7.detached", pdfsigSign(base, pkiSigner("signer-rsa"), work_.path()), 1},
      {"minipades, RSA, CAdES", rsa, 1},
      {"minipades, P-256, CAdES", miniPades(base, pkiSigner("signer-ec"), chain(), work_ / "ec.pdf"), 1},
      {"minipades, signed twice", miniPades(rsa, pkiSigner("signer-ec"), chain(), work_ / "twice.pdf"), 2},
  };
  for (const Signed &s : signedFiles) {
    SCOPED_TRACE(s.name);
    const std::string pdf = readFile(s.file);
    const Result good = SignatureVerifier::verifyPDF(s.file);
    EXPECT_EQ(pdfsigVerdict(s.file), kValid);
    EXPECT_TRUE(good.valid) << good.error;
    EXPECT_EQ(good.signatureCount, s.count);
    EXPECT_FALSE(good.documentTimestamp);
    EXPECT_FALSE(good.signerName.empty());

    const bool signedAttributes = signatureDigits(pdf).signedAttribute.has_value();
    for (const Tampered &t : tamperedCopies(pdf)) {
      SCOPED_TRACE(t.what);
      const fs::path file = writeFile(work_ / "tampered.pdf", t.pdf);
      const Result result = SignatureVerifier::verifyPDF(file);
      EXPECT_EQ(pdfsigVerdict(file) == kValid, t.valid);
      EXPECT_EQ(result.valid, t.valid) << result.error;
      const bool changedUnderAttributes = !t.valid && signedAttributes &&
                                          (std::string_view(t.what).starts_with("byte of the signed content") ||
                                           std::string_view(t.what).starts_with("a /ByteRange"));
      EXPECT_EQ(result.error, changedUnderAttributes ? localizedFormat("core_verify_modified_after_signing") : "");
    }
  }
}

// Third-party signed PDFs (tests/pdf/data, with their sources and licences). Where our verdict differs
// from pdfsig's, it is the one our rules prescribe: every /ByteRange in the file counts and only the
// last one is checked, with the signature taken from that range's gap.
TEST_F(PDFVerification, ThirdPartyFilesAgreeWithPdfsigOrOurRules) {
  struct Case {
    const char *file;
    bool agreesWithPdfsig;
    bool valid;
    int count;
    bool documentTimestamp;
    bool longTermData;
    std::string error;
  } cases[] = {
      {"pyhanko-pades-lta-dss-indirect-arrs-test-2.pdf", true, true, 2, true, true, ""},
      {"pyhanko-minimal-signed-twice-no-sig-type.pdf", true, true, 2, false, false, ""},
      {"pyhanko-minimal-signed-twice-both-created.pdf", true, true, 2, false, false, ""},
      {"pyhanko-sig-no-signed-attrs.pdf", true, true, 1, false, false, ""},
      {"pyhanko-coverage-anomalies-tail-uncovered.pdf", true, true, 1, false, false, ""},
      // A subjectKeyIdentifier signer is not looked up; pdfsig fails it too ("Unknown Validation Failure.").
      {"pyhanko-sig-with-ski-sid.pdf", true, false, 1, false, false,
       failed(localizedFormat("core_verify_cert_unreadable"))},
      {"dss-pdf-signed-corrupted.pdf", true, false, 1, false, false, kByteRangeUnusable},
      // The second gap starts inside bytes the first signature covers: no CMS there.
      {"dss-pdf-byterange-overlap.pdf", true, false, 2, false, false, failed("DER malformed")},
      // ecdsa-with-SHA1 is not among the algorithms we check; pdfsig gives no verdict at all.
      {"dss-BadEncodedCMS.pdf", true, false, 1, false, false, failed("1.2.840.10045.4.1")},
      // pdfsig finds the CMS through /Contents; we read the ByteRange's gap, which here is not a CMS.
      {"pyhanko-coverage-anomalies-weird-byterange.pdf", false, false, 1, false, false, failed("DER malformed")},
      // The injected dictionary's /ByteRange is the last one in the file, so it is the one checked.
      {"dss-siwa.pdf", false, false, 2, false, false, localizedFormat("core_verify_modified_after_signing")},
      // The last /ByteRange was edited to the first signature's: it is checked, and it is intact.
      {"dss-hello_signed_INCSAVE_signed_EDITED.pdf", false, true, 2, false, false, ""},
  };
  const fs::path data = fs::path(VELMORA_SOURCE_DIR) / "tests" / "pdf" / "data";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const Result result = SignatureVerifier::verifyPDF(data / c.file);
    const fs::path copy = work_ / c.file;
    fs::copy_file(data / c.file, copy);
    EXPECT_EQ(pdfsigVerdict(copy) == kValid, c.agreesWithPdfsig ? c.valid : !c.valid);
    EXPECT_EQ(result.valid, c.valid);
    EXPECT_EQ(result.signatureCount, c.count);
    EXPECT_EQ(result.documentTimestamp, c.documentTimestamp);
    EXPECT_EQ(result.longTermData, c.longTermData);
    EXPECT_EQ(result.error, c.error);
  }
}

// The marker scan and the /ByteRange rules on small hand-made files: what is counted, what is flagged,
// which arrays are usable.
TEST_F(PDFVerification, MarkersAndByteRanges) {
  const auto withSignature = [](const std::string &dictionary) {
    return classicPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>", dictionary});
  };
  const std::string noSignature = localizedFormat("core_verify_pdf_no_signature");
  const std::string notCMS = failed("DER malformed");
  struct Case {
    const char *name;
    std::string pdf;
    int count;
    bool documentTimestamp;
    bool longTermData;
    std::string error;
  } cases[] = {
      {"no signature", withSignature("<< /Type /Annot >>"), 0, false, false, noSignature},
      {"/DSS without a signature", withSignature("<< /DSS 9 0 R >>"), 0, false, true, noSignature},
      {"only a document time-stamp",
       withSignature("<< /Type /DocTimeStamp /SubFilter /ETSI.RFC3161 /ByteRange [0 1 2 3] /Contents <00> >>"), 0, true,
       false, noSignature},
      {"three numbers", withSignature("<< /ByteRange [0 10 20] >>"), 1, false, false, kByteRangeUnusable},
      {"second range starting inside the first", withSignature("<< /ByteRange [0 20 20 5] >>"), 1, false, false,
       kByteRangeUnusable},
      {"a range past the end of the file", withSignature("<< /ByteRange [0 10 20 99999] >>"), 1, false, false,
       kByteRangeUnusable},
      {"a negative start", withSignature("<< /ByteRange [-1 10 20 5] >>"), 1, false, false, kByteRangeUnusable},
      {"not an array", withSignature("<< /ByteRange 5 >>"), 1, false, false, kByteRangeUnusable},
      {"a real too large to be an offset", withSignature("<< /ByteRange [0 10 20 5 10000000000000000.0] >>"), 1, false,
       false, notCMS},
      {"other elements skipped, reals truncated", withSignature("<< /ByteRange [0 /x 10.9 (s) 20.2 5.0] >>"), 1, false,
       false, notCMS},
      {"an unreadable array", withSignature("<< /ByteRange [0 10 (20 5] >>"), 1, false, false, "prefix"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Result result = verify(c.pdf, "marked.pdf");
    EXPECT_FALSE(result.valid);
    EXPECT_EQ(result.signatureCount, c.count);
    EXPECT_EQ(result.documentTimestamp, c.documentTimestamp);
    EXPECT_EQ(result.longTermData, c.longTermData);
    if (c.error == "prefix")
      EXPECT_TRUE(result.error.starts_with(failed(""))) << result.error;
    else
      EXPECT_EQ(result.error, c.error);
  }
  EXPECT_EQ(SignatureVerifier::verifyPDF(work_ / "missing.pdf").error, failed("open: No such file or directory"));
}

// Writers differ in how they fill /Contents: lower-case digits and line breaks decode as the upper-case
// unbroken form does, to the same verdict.
TEST_F(PDFVerification, ContentsInAnyHexadecimalLayout) {
  const fs::path base = miniPdf(work_ / "base.pdf");
  const std::string pdf = readFile(miniPades(base, pkiSigner("signer-rsa"), chain(), work_ / "rsa.pdf"));
  const LastByteRange range = lastByteRange(pdf);
  const std::string gap = pdf.substr(range.b + 1, range.c - range.b - 2);
  std::string relaid;
  for (std::size_t i = 0; i < gap.size(); ++i) {
    if (i % 64 == 0 && i) relaid += "\r\n";
    relaid += static_cast<char>(std::tolower(static_cast<unsigned char>(gap[i])));
  }
  ASSERT_EQ(relaid.find_first_not_of("0\r\n", gap.size()), std::string::npos)
      << "only zero padding is given up for the line breaks";
  relaid.resize(gap.size());
  ASSERT_NE(relaid, gap);
  std::string other = pdf;
  other.replace(range.b + 1, gap.size(), relaid);

  const Result original = verify(pdf, "upper.pdf");
  const Result relaidResult = verify(other, "lower.pdf");
  EXPECT_TRUE(original.valid) << original.error;
  EXPECT_TRUE(relaidResult.valid) << relaidResult.error;
  EXPECT_EQ(relaidResult.signerName, original.signerName);
  EXPECT_EQ(relaidResult.signingTime, original.signingTime);
}

// A document time-stamp between two signatures is flagged, not counted, and the later signature is the
// one checked.
TEST_F(PDFVerification, DocumentTimestampBetweenSignatures) {
  const TestPKI &pki = TestPKI::shared();
  const fs::path base = miniPdf(work_ / "base.pdf");
  const fs::path first = miniPades(base, pkiSigner("signer-rsa"), chain(), work_ / "first.pdf");
  const fs::path stamped = work_ / "stamped.pdf";
  ASSERT_EQ(runProgram({"python3", (fs::path(VELMORA_SOURCE_DIR) / "tests/fixtures/minipades.py").string(), "docts",
                        first.string(), stamped.string(), pki.url("tsa")},
                       work_ / "docts.log"),
            0)
      << readFile(work_ / "docts.log");
  const fs::path second = miniPades(stamped, pkiSigner("signer-ec"), chain(), work_ / "second.pdf");

  const Result result = SignatureVerifier::verifyPDF(second);
  EXPECT_EQ(pdfsigVerdict(second), kValid);
  EXPECT_TRUE(result.valid) << result.error;
  EXPECT_EQ(result.signatureCount, 2);
  EXPECT_TRUE(result.documentTimestamp);
  EXPECT_EQ(result.signerName, opensslCertificate(pkiSigner("signer-ec").certificate).subjectCN);
}

} // namespace
