// Long-term validation of PDF signatures against the loopback test PKI: the stores and time-stamps
// written are read back by qpdf and checked by openssl and pdfsig, never by the product's own readers.

#include "ltv_judges.h"
#include "test_signers.h"

#include "asn1/der.h"
#include "common/encoding.h"
#include "common/errors.h"
#include "common/localized.h"
#include "pdf/pades_preparation.h"
#include "pdf/pdf_object.h"
#include "sign/cms_signer.h"
#include "sign/pdf_ltv.h"
#include "support/pki_fixture.h"
#include "support/temp_dir.h"
#include "support/test_pdf.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// `data` signed by a test signer, with a signature time-stamp from the loopback service when asked.
Bytes signedPdf(BytesView data, bool timestamp, const std::string &stem = "signer-rsa") {
  const TestPKI &pki = TestPKI::shared();
  // Stays set until the function returns, because the service is asked for its time-stamp during
  // CMSSigner::sign.
  ScopedEnvironment tsa("TESMER_TSA_URLS", pki.url("tsa"));
  const auto now = std::chrono::system_clock::now();
  PdfIncremental::PreparedPdf prepared = PdfIncremental::prepare(
      data, {.appearance = {}, .signerName = stem, .signingTime = now, .stampContent = {}, .handImage = {}});
  // A view into `prepared`, which therefore must not be moved from until the signature has been
  // made.
  const BytesView bytes = prepared.data;
  const auto &range = prepared.byteRange;
  // The content is signed as two pieces, the bytes before and after the reserved /Contents string.
  // `stem` selects both the certificate and the key file, so the two belong together, and the PDF
  // and the CMS get the same signing time.
  const Bytes cms = CMSSigner::sign(
      {.content = {bytes.first(static_cast<std::size_t>(range[1])),
                   bytes.subspan(static_cast<std::size_t>(range[2]), static_cast<std::size_t>(range[3]))},
       .certificateDER = pki.der(stem),
       .isEC = stem == "signer-ec",
       .timestamp = timestamp,
       .signingTime = now,
       .timestampOutcome = nullptr,
       .signHash = TestSigners::fromKeyFile(pki.file(stem + ".key"))});
  return std::move(prepared).filled(cms);
}

// A network with no answer for anything, as when the machine is offline.
ValidationData::Network offline() {
  // Both callbacks throw and name the URL, so a lookup fails as an error and not as an empty
  // answer.
  return {.download = [](const std::string &url) -> Bytes { throw SigningError("offline: " + url); },
          .ocsp = [](const std::string &url, const Bytes &) -> Bytes { throw SigningError("offline: " + url); }};
}

class PdfLtvTest : public testing::Test {
protected:
  static void SetUpTestSuite() { TestPKI::shared(); }

  // Calls without a name share one path in the test's directory; give names where two files must
  // exist side by side.
  fs::path save(BytesView pdf, const std::string &name = "out.pdf") { return writeFile(dir_ / name, asText(pdf)); }

  // A real OCSP response of the loopback responder for a certificate issued by the issuing CA.
  Bytes ocspResponse(const std::string &stem) {
    const TestPKI &pki = TestPKI::shared();
    // -noverify leaves the check of the response to LtvJudges::ocspStatus, and -no_nonce gives an
    // answer that is not tied to this one request.
    runProgram({"openssl", "ocsp", "-issuer", pki.file("issuing.pem").string(), "-cert",
                pki.file(stem + ".pem").string(), "-url", pki.url("ocsp"), "-respout", (dir_ / "ocsp.der").string(),
                "-noverify", "-no_nonce"},
               dir_ / "ocsp.log");
    const std::string der = readFile(dir_ / "ocsp.der");
    // An ASSERT cannot be used in a function that returns a value, so a failure is recorded here
    // with openssl's log and empty bytes go back to the caller.
    EXPECT_FALSE(der.empty()) << readFile(dir_ / "ocsp.log");
    return bytesOf(der);
  }

  TempDir dir_;
};

TEST(PdfLtvDer, TrimmedDerCutsThePaddingAfterOneSequence) {
  struct Case {
    const char *name;
    Bytes input;
    // The length counts the header: 30 03 gives 2 + 3 = 5, and 30 82 01 00 gives 4 + 256 = 260
    // with the 100 bytes of padding cut off. What is inside is not parsed, since 30 01 05 passes
    // with a lone 05 as its body. Five length octets are refused for their number alone: they give
    // a length of 1, and one byte does follow. The complete but empty SEQUENCE 30 00 is refused as
    // well.
    std::optional<std::size_t> length; // none: malformed
  } cases[] = {
      {"short form", {0x30, 0x03, 0x02, 0x01, 0x05, 0, 0, 0}, 5},
      {"exact, no padding", {0x30, 0x01, 0x05}, 3},
      {"long form, two octets",
       [] {
         Bytes b{0x30, 0x82, 0x01, 0x00};
         b.resize(4 + 256 + 100);
         return b;
       }(),
       260},
      {"five length octets", {0x30, 0x85, 0, 0, 0, 0, 1, 0}, std::nullopt},
      {"indefinite length", {0x30, 0x80, 0, 0}, std::nullopt},
      {"length octets cut off", {0x30, 0x82, 0x01}, std::nullopt},
      {"shorter than its length", {0x30, 0x05, 0x01, 0x02}, std::nullopt},
      {"not a SEQUENCE", {0x31, 0x01, 0x00, 0x00}, std::nullopt},
      {"too short", {0x30, 0x00}, std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.length) {
      EXPECT_THROW(PdfLtv::trimmedDER(c.input), DER::DERError);
      continue;
    }
    EXPECT_EQ(PdfLtv::trimmedDER(c.input), Bytes(c.input.begin(), c.input.begin() + static_cast<long>(*c.length)));
  }
}

// A hex string `<...>` followed by a /ByteRange: `range` as given, or one that names the string as if it
// started at `offset` in the file.
std::string withContents(const std::string &hex, const std::string &range = "", std::size_t offset = 0) {
  // The two numbers are the offset of `<` and the offset just after `>`. For "0102" at offset 0
  // that is 0 + 4 + 2 = 6, so the array reads [0 0 6 0]. The last number is 0 because these tests
  // need the gap and not the data after it.
  const std::string a = std::to_string(offset), b = std::to_string(offset + hex.size() + 2);
  return "<" + hex + "> /ByteRange " + (range.empty() ? "[0 " + a + " " + b + " 0]" : range) + "\n";
}

std::string twoSignatures() {
  const std::string first = withContents("0102");
  // The first line is 28 characters long, so the second string is at offset 28 and its array reads
  // [0 28 34 0]. Without the offset both arrays would name the first string.
  return first + withContents("0304", "", first.size());
}

TEST(PdfLtvContents, TheLastByteRangeNamesTheContents) {
  struct Case {
    const char *name;
    std::string file;
    // Bad hex is tolerated and shortens the result, as in 0A0Bzz0C, which gives the two bytes
    // before the bad pair. A /ByteRange that is absent, malformed or outside the file is an error.
    std::optional<Bytes> contents; // none: SigningError
  } cases[] = {
      {"upper and lower case", withContents("0aFf00"), Bytes{0x0A, 0xFF, 0x00}},
      {"the newest of two signatures", twoSignatures(), Bytes{0x03, 0x04}},
      {"decoding stops at a pair that is not hex", withContents("0A0Bzz0C"), Bytes{0x0A, 0x0B}},
      {"an odd digit at the end is dropped", withContents("0A0"), Bytes{0x0A}},
      {"empty string", withContents(""), Bytes{}},
      {"no /ByteRange", "<0102>", std::nullopt},
      {"three numbers", withContents("01", "[0 0 4]"), std::nullopt},
      {"not an array", withContents("01", "4"), std::nullopt},
      {"unclosed array", withContents("01", "[0 0 4 0"), std::nullopt},
      {"end past the file", withContents("01", "[0 0 999 0]"), std::nullopt},
      {"start not before end", withContents("01", "[0 4 4 0]"), std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.contents) {
      // The message is checked as well as the type, which EXPECT_THROW cannot do. An exception of
      // another type leaves the test and is reported by GoogleTest as a failure.
      try {
        PdfLtv::lastSignatureContents(asBytes(c.file));
        ADD_FAILURE() << "no error";
      } catch (const SigningError &error) {
        EXPECT_EQ(error.message(), localizedFormat("core_pdf_parse_failed", {"ByteRange"}));
      }
      continue;
    }
    EXPECT_EQ(PdfLtv::lastSignatureContents(asBytes(c.file)), *c.contents);
  }
}

TEST_F(PdfLtvTest, TheStoreIsExtendedWhereverTheCatalogKeepsIt) {
  const TestPKI &pki = TestPKI::shared();
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>";
  const std::string pages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  const std::string oldCert = "<< /Length 3 >>\nstream\nold\nendstream";
  const std::string oldStore = "/Certs [4 0 R] /VRI << /OLD << /Cert [4 0 R] >> >>";
  struct Case {
    const char *name;
    // In object-number order starting at 1, as the references show: catalog, page tree, page, old
    // certificate and, where there is one, the store as object 5.
    std::vector<std::string> objects;
    std::optional<std::string> keptRef; // the store's reference when it must stay
    bool hadOld;                        // the old certificate and VRI entry must survive
  } cases[] = {
      {"no store", {"<< /Type /Catalog /Pages 2 0 R >>", pages, page, oldCert}, std::nullopt, false},
      {"direct store",
       {"<< /Type /Catalog /Pages 2 0 R /DSS << " + oldStore + " >> >>", pages, page, oldCert},
       std::nullopt,
       true},
      {"referenced store",
       {"<< /Type /Catalog /Pages 2 0 R /DSS 5 0 R >>", pages, page, oldCert, "<< /Type /DSS " + oldStore + " >>"},
       "5 0 R",
       true},
      {"reference to something else",
       {"<< /Type /Catalog /Pages 2 0 R /DSS 5 0 R >>", pages, page, oldCert, "[1 2]"},
       std::nullopt,
       false},
  };
  // addDSS is given one-element spans over these two values, so they must outlive the call.
  const Bytes certificate = pki.der("issuing"), crl = pki.bytes("issuing.crl");
  // The key has the 40 characters of a hexadecimal SHA-1 but is made up: addDSS takes the key it
  // is given, and these files carry no signature to derive one from.
  const std::string key(40, 'A');
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string original = classicPdf(c.objects);
    const Bytes out = PdfLtv::addDSS(asBytes(original), key, {.certificates = {&certificate, 1}, .crls = {&crl, 1}});
    // The original bytes must remain as an exact prefix. An update that rewrote them would break
    // the byte ranges of signatures already in a file.
    ASSERT_EQ(asText(out).substr(0, original.size()), original);
    const auto file = save(out);
    EXPECT_EQ(LtvJudges::qpdfProblems(file), "");
    const auto dss = LtvJudges::readDss(file);
    // The catalog must end up with a reference even where the store was direct or missing, so in
    // those cases the store becomes an object of its own.
    ASSERT_TRUE(dss.ref);
    if (c.keptRef) {
      EXPECT_EQ(*dss.ref, *c.keptRef);
    } else {
      // stoi stops at the space, so "7 0 R" gives 7. No case has an object numbered above 5, so 6
      // or more cannot be one of the file's own.
      EXPECT_GE(std::stoi(*dss.ref), 6) << "a new object";
    }

    const auto certs = dss.items(dss.lists.certs);
    if (c.hadOld) {
      // Old entries keep their place and new ones follow, which is why the new certificate is
      // looked for at the back of the list.
      ASSERT_EQ(certs.size(), 2u);
      EXPECT_EQ(certs[0], bytesOf("old"));
      EXPECT_TRUE(dss.vri.contains("OLD"));
    } else {
      EXPECT_EQ(certs.size(), 1u);
    }
    EXPECT_EQ(certs.back(), certificate);
    EXPECT_THAT(dss.lists.ocsps, IsEmpty());
    EXPECT_THAT(dss.items(dss.lists.crls), ElementsAre(crl));
    ASSERT_TRUE(dss.vri.contains(key));
    // The VRI entry names just the material added under this key; the old certificate stays in the
    // store's array without being listed here.
    EXPECT_THAT(dss.vri.at(key).certs, ElementsAre(dss.lists.certs.back()));
    EXPECT_THAT(dss.vri.at(key).ocsps, IsEmpty());
    EXPECT_EQ(dss.vri.at(key).crls, dss.lists.crls);
  }
}

TEST_F(PdfLtvTest, StoreOfARealSignatureSatisfiesOpensslAndASecondPassAppends) {
  const TestPKI &pki = TestPKI::shared();
  const Bytes signedFile = signedPdf(asBytes(makePdf()), true);
  // The product computes the key here; further down it is compared with the one LtvJudges reads
  // from the file by other means.
  const std::string key = PdfLtv::vriKey(PdfLtv::lastSignatureContents(signedFile));
  const std::vector<Bytes> certs{pki.der("signer-rsa"), pki.der("issuing"), pki.der("root")};
  const std::vector<Bytes> ocsps{ocspResponse("signer-rsa")};
  const std::vector<Bytes> crls{pki.bytes("issuing.crl")};
  const Bytes first = PdfLtv::addDSS(signedFile, key, {certs, ocsps, crls});
  // ASSERT and not EXPECT: once the signed bytes have changed, the checks of the signature below
  // would say nothing useful.
  ASSERT_EQ(Bytes(first.begin(), first.begin() + static_cast<long>(signedFile.size())), signedFile);

  const auto firstFile = save(first, "first.pdf");
  EXPECT_EQ(LtvJudges::qpdfProblems(firstFile), "");
  EXPECT_THAT(LtvJudges::pdfsig(firstFile), HasSubstr("Signature is Valid."));
  const auto dss = LtvJudges::readDss(firstFile);
  ASSERT_TRUE(dss.ref);
  EXPECT_EQ(dss.items(dss.lists.certs), certs);
  EXPECT_EQ(dss.items(dss.lists.ocsps), ocsps);
  EXPECT_EQ(dss.items(dss.lists.crls), crls);
  // ocspResponse fetched this without verifying it, so this is where its signature and the
  // certificate's status are first checked.
  EXPECT_EQ(LtvJudges::ocspStatus(dss.items(dss.lists.ocsps)[0], "signer-rsa"), "good");
  EXPECT_TRUE(LtvJudges::crlVerifies(dss.items(dss.lists.crls)[0]));
  // The key covers the whole /Contents string, zero padding included, as the file holds it.
  EXPECT_EQ(key, LtvJudges::contentsSha1(signedFile, 0));
  ASSERT_EQ(dss.vri.size(), 1u);
  EXPECT_EQ(dss.vri.begin()->first, key);

  const std::vector<Bytes> moreCerts{pki.der("tsa")};
  // The second pass uses the same key but brings one certificate and no revocation data, to show
  // what is merged and what is replaced.
  const Bytes second = PdfLtv::addDSS(first, key, {.certificates = moreCerts});
  const auto secondFile = save(second, "second.pdf");
  EXPECT_EQ(LtvJudges::qpdfProblems(secondFile), "");
  const auto again = LtvJudges::readDss(secondFile);
  // A store that is already referenced is updated under its own object number, so the reference
  // does not change.
  EXPECT_EQ(again.ref, dss.ref);
  auto allCerts = certs;
  allCerts.push_back(pki.der("tsa"));
  EXPECT_EQ(again.items(again.lists.certs), allCerts);
  EXPECT_EQ(again.lists.ocsps, dss.lists.ocsps);
  EXPECT_EQ(again.lists.crls, dss.lists.crls);
  ASSERT_EQ(again.vri.size(), 1u);
  // In the store the lists grow, but the VRI entry under a repeated key is replaced: it now names
  // only the new certificate, and its CRLs are gone although the store still holds them.
  EXPECT_THAT(again.vri.at(key).certs, ElementsAre(again.lists.certs.back()));
  EXPECT_THAT(again.vri.at(key).crls, IsEmpty());
}

TEST_F(PdfLtvTest, DocumentTimestampsSealTheWholeFile) {
  const TestPKI &pki = TestPKI::shared();
  const TimestampClient::Source tsa = [&](BytesView digest) {
    return TimestampClient::request(digest, pki.url("tsa"));
  };
  const Bytes signedFile = signedPdf(asBytes(makePdf()), true);
  Bytes file = signedFile;
  // Without a source of its own, the step asks the configured services.
  ScopedEnvironment services("TESMER_TSA_URLS", pki.url("tsa"));
  // Each round works on the result of the one before, so the second time-stamp covers the first.
  // The second Source is empty, which is what makes the step fall back on TESMER_TSA_URLS.
  for (const auto &[name, source] :
       {std::pair{"(DocTimeStamp1)", tsa}, {"(DocTimeStamp2)", TimestampClient::Source()}}) {
    SCOPED_TRACE(name);
    const Bytes before = file;
    file = PdfLtv::addDocumentTimestamp(file, source);
    ASSERT_EQ(Bytes(file.begin(), file.begin() + static_cast<long>(before.size())), before);
    // The search starts at the old end of the file, so the field name must be in the appended
    // part. The number in it rises because DocTimeStamp1 is already taken in the second round.
    EXPECT_NE(asText(file).find(name, before.size()), std::string_view::npos);
    const auto path = save(file);
    EXPECT_EQ(LtvJudges::qpdfProblems(path), "");
    EXPECT_EQ(LtvJudges::documentTimestampProblems(file), "");
  }
  const std::string report = LtvJudges::pdfsig(save(file));
  // Splits the report at the second signature, so that "Signature is Valid." is required of the
  // document's own signature and cannot be supplied by a time-stamp.
  const auto second = report.find("Signature #2");
  ASSERT_NE(second, std::string::npos) << report;
  EXPECT_THAT(report.substr(0, second), HasSubstr("Signature is Valid.")) << report;
  // This pdfsig names no type for a document time-stamp; it shows its field and its signer.
  EXPECT_THAT(report.substr(second),
              HasSubstr("Field Name: DocTimeStamp1\n  - Signer Certificate Common Name: Test TSA"))
      << report;
  EXPECT_THAT(report, HasSubstr("Field Name: DocTimeStamp2")) << report;
}

TEST_F(PdfLtvTest, DocumentTimestampFailuresReachTheCaller) {
  const Bytes file = bytesOf(makePdf());
  try {
    // The source's own exception must come through with its message unchanged.
    PdfLtv::addDocumentTimestamp(file, [](BytesView) -> Bytes { throw SigningError("no service"); });
    ADD_FAILURE() << "no error";
  } catch (const SigningError &error) {
    EXPECT_EQ(error.message(), "no service");
  }
  try {
    // One byte more than the 16384 reserved for the token. The filler is no real token; its size
    // is all that is judged, as the accepted case of 16384 such bytes shows.
    PdfLtv::addDocumentTimestamp(file, [](BytesView) { return Bytes(16385, 0x30); });
    ADD_FAILURE() << "no error";
  } catch (const SigningError &error) {
    EXPECT_EQ(error.message(), localizedFormat("core_pdf_signature_too_large", {"16385", "16384"}));
  }
  // A token of exactly the reserved size fits.
  EXPECT_NO_THROW(PdfLtv::addDocumentTimestamp(file, [](BytesView) { return Bytes(16384, 0x30); }));
  // The catalog has no /Pages, and a document structure like this is reported as PdfSyntaxError.
  EXPECT_THROW(PdfLtv::addDocumentTimestamp(asBytes(classicPdf({"<< /Type /Catalog >>"})), {}), PdfSyntaxError);
}

TEST_F(PdfLtvTest, LevelsFollowWhatCouldBeGathered) {
  const TestPKI &pki = TestPKI::shared();
  ScopedEnvironment tsa("TESMER_TSA_URLS", pki.url("tsa"));
  const Bytes withTimestamp = signedPdf(asBytes(makePdf()), true);
  const Bytes withoutTimestamp = signedPdf(asBytes(makePdf()), false);
  const std::string incomplete = localizedFormat("core_ltv_doc_timestamp_incomplete", {"B-T"});
  struct Case {
    const char *name;
    // A reference to one of the two signed files above, which must therefore outlive the table.
    const Bytes &file;
    bool archive;
    bool online;
    const char *level;
    // Just the last entry is compared, so a row may report other missing items before it, as the
    // offline one can for data it failed to fetch.
    std::optional<std::string> lastMissing; // none: nothing missing
  } cases[] = {
      {"long-term", withTimestamp, false, true, "B-LT", std::nullopt},
      {"archive", withTimestamp, true, true, "B-LTA", std::nullopt},
      {"no signature time-stamp", withoutTimestamp, false, true, "B-B",
       localizedFormat("core_ltv_no_signature_timestamp")},
      {"archive while offline", withTimestamp, true, false, "B-T", incomplete},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // offline() cuts off downloads and OCSP but not the time-stamp service, which is reached
    // through TESMER_TSA_URLS. The offline archive row thus still gets its document time-stamp,
    // yet stays at B-T because the validation data is incomplete.
    const auto result = PdfLtv::add(c.file, c.archive, c.online ? ValidationData::Network::internet() : offline(), {});
    EXPECT_EQ(result.level, c.level);
    if (c.lastMissing) {
      ASSERT_FALSE(result.missing.empty());
      EXPECT_EQ(result.missing.back(), *c.lastMissing);
    } else {
      EXPECT_THAT(result.missing, IsEmpty());
    }
    ASSERT_EQ(Bytes(result.data.begin(), result.data.begin() + static_cast<long>(c.file.size())), c.file);
    const auto path = save(result.data);
    EXPECT_EQ(LtvJudges::qpdfProblems(path), "");
    const auto dss = LtvJudges::readDss(path);
    // The input had no store of its own, so the counts in the result must equal the full length of
    // the lists in the file.
    EXPECT_EQ(dss.lists.certs.size(), result.certificateCount);
    EXPECT_EQ(dss.lists.ocsps.size(), result.ocspCount);
    EXPECT_EQ(dss.lists.crls.size(), result.crlCount);
    // Index 0 is the document's signature. The entry must be under its key even in the archive
    // rows, where a time-stamp with a /ByteRange of its own follows.
    EXPECT_TRUE(dss.vri.contains(LtvJudges::contentsSha1(c.file, 0)));
    if (c.archive) {
      EXPECT_EQ(LtvJudges::documentTimestampProblems(result.data), "");
    }
  }
}

// The signature carries only the signer's certificate; its issuer comes with the time-stamp token. That
// token speaks for the time-stamp authority, not for the signer, so offline the signer's chain stays
// incomplete.
TEST_F(PdfLtvTest, TheSignersIssuerIsNotTakenFromTheTimestampToken) {
  const Bytes file = signedPdf(asBytes(makePdf()), true);
  const auto result = PdfLtv::add(file, false, offline(), {});
  // B-T and not B-LT: the signature has its time-stamp, but the signer's chain could not be
  // completed.
  EXPECT_EQ(result.level, "B-T");
  // Stands in for the last argument of the message, whose text the test does not fix. The expected
  // message is cut where the marker appears, and the part before it is compared as a prefix.
  const std::string marker = "\x01";
  const std::string text = localizedFormat("core_ltv_chain_incomplete",
                                           {localizedFormat("core_ltv_role_signer"), "Ayşe Yılmaz Test RSA", marker});
  EXPECT_THAT(result.missing, testing::Contains(testing::StartsWith(text.substr(0, text.find(marker)))));
}

TEST_F(PdfLtvTest, OnlyTheNewestSignatureIsRaised) {
  const TestPKI &pki = TestPKI::shared();
  // The inner call signs with the RSA signer and the outer one signs that result with the EC
  // signer, so the EC signature is the newest.
  const Bytes twice = signedPdf(signedPdf(asBytes(makePdf()), true), true, "signer-ec");
  const auto result = PdfLtv::add(twice, false, offline(), {});
  const auto dss = LtvJudges::readDss(save(result.data));
  EXPECT_THAT(dss.vri, testing::SizeIs(1));
  // Index 1 is the second signature in the file. With the size of one checked above, this also
  // shows that the first signature got no entry.
  EXPECT_TRUE(dss.vri.contains(LtvJudges::contentsSha1(twice, 1)));
  // The newest signer's certificate comes first in the store.
  EXPECT_EQ(dss.items(dss.lists.certs).front(), pki.der("signer-ec"));
}

TEST_F(PdfLtvTest, UnusableSignaturesFail) {
  // An unsigned file has no /ByteRange, so it fails when the signature's contents are looked up.
  // In the next check the contents are found but begin with 31, and the DER error reaches the
  // caller as it is.
  EXPECT_THROW(PdfLtv::add(bytesOf(makePdf()), false, offline(), {}), SigningError);
  // Contents that are not a DER SEQUENCE.
  EXPECT_THROW(PdfLtv::add(bytesOf(withContents("31020000")), false, offline(), {}), DER::DERError);
}

} // namespace
