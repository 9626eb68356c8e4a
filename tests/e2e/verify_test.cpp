// Verification end to end: documents signed through the built host with a SoftHSM2 token, and signatures
// made by openssl, sent back to the host's `verify` command over native messaging.

#include "host_session.h"

#include "common/digest.h"
#include "common/encoding.h"
#include "common/time_format.h"

#include "sign/reference_signatures.h"
#include "support/pki_fixture.h"
#include "support/softhsm_fixture.h"
#include "support/temp_dir.h"
#include "support/test_pdf.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace ReferenceSignatures;

// A test makes a session from card(), sends requests through signedDocument() or verifyRequest(),
// and ends by checking workspacesLeft(). GoogleTest builds a new fixture object for each test, so
// tokens_ and dir_ are never shared between tests.
class VerifyCommand : public testing::Test {
protected:
  // GoogleTest calls this once, before it constructs the first fixture object, so both shared
  // objects are first asked for before any tokens_ member exists.
  static void SetUpTestSuite() {
    TestPKI::shared();
    SoftHsmStore::shared();
  }

  // The card is chosen by the serial that belongs to the token label, and the environment points
  // the host at the SoftHSM2 module and the test PKI's time-stamp address. The initialisers must
  // stay in the order in which Options declares its members.
  static HostSession::Options card(const std::string &label, const std::string &language = "") {
    return {.language = language,
            .cardSerial = SoftHsmStore::shared().serial(label),
            .environment = {{"TESMER_PKCS11_LIB", SoftHsmStore::modulePath()},
                            {"TESMER_TSA_URLS", TestPKI::shared().url("tsa")}}};
  }

  // Looks only at the direct entries of the session's temporary folder. Each comparison adds 0 or
  // 1, so a result of 0 means no working folder was left behind.
  static std::size_t workspacesLeft(const HostSession &session) {
    std::size_t count = 0;
    for (const auto &entry : fs::directory_iterator(session.temporary()))
      count += entry.path().filename().string().starts_with("trannick-sign-");
    return count;
  }

  // The document the host signed, from a `sign` reply.
  static std::string signedDocument(HostSession &session, const std::string &format, const std::string &pin,
                                    const std::string &document) {
    const auto reply = session.exchange(
        {{"cmd", "sign"}, {"format", format}, {"pin", pin}, {"data_base64", base64Encode(asBytes(document))}});
    // An ASSERT macro returns without a value and so cannot be used in a function that returns a
    // string. After a refusal the reply is printed here, and the lookup of signed_base64 below
    // throws if the field is absent.
    EXPECT_EQ(reply.at("ok"), true) << json::serialize(reply);
    return std::string(asText(base64Decode(std::string(reply.at("signed_base64").as_string())).value()));
  }

  static json::object verifyRequest(const std::string &format, const std::string &data,
                                    const std::string &original = "") {
    json::object request{{"cmd", "verify"}, {"format", format}, {"data_base64", base64Encode(asBytes(data))}};
    // An empty original leaves the key out altogether, which is how attached formats are sent; an
    // original that is present but empty cannot be expressed through this helper.
    if (!original.empty()) request["original_base64"] = base64Encode(asBytes(original));
    return request;
  }

  SoftHsmCopy tokens_;
  TempDir dir_;
};

// What the host says of its own PAdES, CAdES and XAdES signatures: valid, with the certificate fields
// openssl reads from the signer's certificate, and the hash of the document sent.
TEST_F(VerifyCommand, OwnSignaturesAreValidWithTheSignersCertificate) {
  const TestPKI &pki = TestPKI::shared();
  // Label and PIN pick the signing token, while stem names the PEM file with the expected
  // certificate, so both must belong to the same signer. Only the CAdES row is detached and has to
  // send its content again for verification.
  struct Case {
    const char *format;
    const char *label, *pin, *stem;
    std::string document;
    bool detached;
  } cases[] = {
      {"PADES", "Signer RSA", "1234", "signer-rsa", makePdf(), false},
      {"CADES", "Signer EC", "5678", "signer-ec", "Sözleşme metni\n", true},
      {"XADES", "Signer RSA", "1234", "signer-rsa", "<?xml version=\"1.0\"?><belge><satir>Metin</satir></belge>",
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format);
    HostSession session(card(c.label));
    // Rounded down because the comparison below works in whole seconds: at 10:00:05.8 this gives
    // 10:00:05, so a signature stamped 10:00:05 is still not earlier than the lower bound.
    const auto before = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const std::string signature = signedDocument(session, c.format, c.pin, c.document);
    const auto reply = session.exchange(verifyRequest(c.format, signature, c.detached ? c.document : ""));
    // The expected fields come from openssl reading the PEM file, so the host's certificate
    // parsing is compared with an independent reader.
    const CertificateText expected = opensslCertificate(pki.file(std::string(c.stem) + ".pem"));

    // Stops the test on a refusal, since the lookups below throw when a field is missing.
    ASSERT_EQ(reply.at("ok"), true) << json::serialize(reply);
    // The eleven fields are exactly those checked in this test, from ok to signed_at; adding a
    // field to the reply means changing this count too.
    EXPECT_EQ(reply.size(), 11u) << json::serialize(reply);
    EXPECT_EQ(reply.at("valid"), true) << json::serialize(reply);
    EXPECT_EQ(reply.at("error"), "");
    EXPECT_EQ(reply.at("signature_count"), 1);
    EXPECT_EQ(std::string(reply.at("signer").as_string()), expected.subjectCN);
    EXPECT_EQ(std::string(reply.at("issuer").as_string()), expected.issuerCN);
    EXPECT_EQ(std::string(reply.at("serial").as_string()), storedSerial(expected.serial));
    EXPECT_EQ(std::string(reply.at("certificate_expires").as_string()), TimeFormat::isoUtc(expected.notAfter));
    EXPECT_EQ(reply.at("certificate_in_date"), true);
    // For the detached CAdES row this is the hash of the signature bytes, not of the signed text.
    EXPECT_EQ(std::string(reply.at("document_hash").as_string()), hash(asBytes(signature)));
    const std::string signedAt(reply.at("signed_at").as_string());
    // Comparing as text gives time order because ISO UTC times have a fixed width and run from
    // year down to second.
    EXPECT_GE(signedAt, TimeFormat::isoUtc(before));
    EXPECT_LE(signedAt, TimeFormat::isoUtc(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())));
    // The same session has signed and verified by now, so this covers the working folders of both
    // commands.
    EXPECT_EQ(workspacesLeft(session), 0u);
  }
}

// A signature that does not hold is a successful reply with the reason, in the user's language; the
// CAdES content is taken from original_base64, the hash from the signature sent.
TEST_F(VerifyCommand, BrokenSignaturesAreReportedNotFailed) {
  // Content and signature are made once by openssl, outside the host, and reused for both
  // languages.
  const fs::path content = writeFile(dir_ / "content.txt", "content signed by openssl");
  const std::string p7s = readFile(cmsSign(content, {pkiSigner("signer-rsa")}, {}, dir_ / "content.p7s"));
  struct Case {
    const char *language;
    std::string changed, noSignature;
  } languages[] = {
      {"tr", "Belge imzalandıktan sonra değiştirilmiş.", "Bu PDF dosyasında imza yok."},
      {"en", "The document was changed after it was signed.", "This PDF contains no signature."},
  };
  for (const Case &c : languages) {
    SCOPED_TRACE(c.language);
    HostSession session(card("Signer RSA", c.language));
    // The control case: the same signature verifies with its true content, so the failure below
    // can only come from the altered content. The format is in lower case here and in upper case
    // below, and both must be accepted.
    const auto good = session.exchange(verifyRequest("cades", p7s, readFile(content)));
    EXPECT_EQ(good.at("valid"), true) << json::serialize(good);
    EXPECT_EQ(std::string(good.at("document_hash").as_string()), hash(asBytes(p7s)))
        << "the signature's hash, not the content's";

    // One added character is enough to change the content's digest, while the signature itself
    // stays as it was.
    const auto changed = session.exchange(verifyRequest("CADES", p7s, readFile(content) + "!"));
    EXPECT_EQ(changed.at("ok"), true);
    EXPECT_EQ(changed.at("valid"), false);
    EXPECT_EQ(std::string(changed.at("error").as_string()), c.changed);
    // The signer is still named when the content does not match, because the certificate is read
    // from the signature.
    EXPECT_EQ(changed.at("signer"), "Ayşe Yılmaz Test RSA");

    const auto unsignedPdf = session.exchange(verifyRequest("PADES", makePdf()));
    EXPECT_EQ(unsignedPdf.at("ok"), true);
    EXPECT_EQ(unsignedPdf.at("valid"), false);
    EXPECT_EQ(std::string(unsignedPdf.at("error").as_string()), c.noSignature);
    // With no signature there is no time or certificate to report, but the fields must still be
    // present and empty: at() would throw on a missing key.
    EXPECT_EQ(unsignedPdf.at("signed_at"), "");
    EXPECT_EQ(unsignedPdf.at("certificate_expires"), "");
    EXPECT_EQ(workspacesLeft(session), 0u);
  }
}

// Argument errors are error replies with code ERROR, in Turkish and English, and leave no working folder.
TEST_F(VerifyCommand, ArgumentErrors) {
  // An unsigned but well-formed PDF, for the cases where data_base64 must decode so that the error
  // comes from another argument.
  const std::string pdf = base64Encode(asBytes(makePdf()));
  // The two bad base64 values fail differently: "@@@@" has a valid length but characters outside
  // the alphabet, while "abc" has valid characters but lacks its padding. The unknown format is
  // sent as "pdf" and comes back in upper case in the message.
  struct Case {
    const char *name;
    json::object request;
    std::string turkish, english;
  } cases[] = {
      {"no document",
       {{"cmd", "verify"}, {"format", "PADES"}},
       "Doğrulanacak imzalı dosya gönderilmedi.",
       "No signed file was sent for verification."},
      {"document not base64",
       {{"cmd", "verify"}, {"format", "PADES"}, {"data_base64", "@@@@"}},
       "Geçersiz base64: data_base64",
       "Geçersiz base64: data_base64"},
      {"content not base64, even for a PDF",
       {{"cmd", "verify"}, {"format", "PADES"}, {"data_base64", pdf}, {"original_base64", "abc"}},
       "Geçersiz base64: original_base64",
       "Geçersiz base64: original_base64"},
      {"CAdES without its content",
       {{"cmd", "verify"}, {"format", "cades"}, {"data_base64", pdf}},
       "Ayrık (CAdES) bir imzayı doğrulamak için imzalanan asıl dosya da gerekli.",
       "To verify a detached (CAdES) signature, the original signed file is needed as well."},
      {"unknown format",
       {{"cmd", "verify"}, {"format", "pdf"}, {"data_base64", pdf}},
       "PDF imza biçimi desteklenmiyor.",
       "The signature format PDF is not supported."},
  };
  // One session per language serves all the cases in turn, so the host must keep answering after
  // an error reply.
  for (const char *language : {"tr", "en"}) {
    HostSession session(card("Signer RSA", language));
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(language) + ": " + c.name);
      const auto reply = session.exchange(c.request);
      EXPECT_EQ(reply.at("ok"), false);
      EXPECT_EQ(reply.at("code"), "ERROR");
      // The language is a plain character pointer; without the std::string, == would compare
      // addresses instead of text.
      EXPECT_EQ(std::string(reply.at("error").as_string()), std::string(language) == "tr" ? c.turkish : c.english);
      // The message is sent under both keys, and the two must not drift apart.
      EXPECT_EQ(reply.at("hata"), reply.at("error"));
      EXPECT_EQ(workspacesLeft(session), 0u);
    }
  }
}

} // namespace
