// Signing end to end: the built host over native messaging, a SoftHSM2 token as the card, the loopback
// time-stamp service, and independent verifiers over what comes back.

#include "host_session.h"
#include "loopback_listener.h"

#include "asn1/x509_cert.h"
#include "common/encoding.h"
#include "common/time_format.h"
#include "pdf/pades_signer.h"

#include "support/pki_fixture.h"
#include "support/softhsm_fixture.h"
#include "support/temp_dir.h"
#include "support/test_pdf.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// Gives what the command printed and drops its exit status, for tools whose verdict is in their
// text. When a tool fails, the caller sees it because the expected words are not there.
std::string run(const std::vector<std::string> &command, const fs::path &log) {
  runProgram(command, log);
  return readFile(log);
}

class Signing : public testing::Test {
protected:
  // The PKI and the token store are shared by all tests of the suite, while tokens_ and dir_
  // belong to a single test, so files of the same name in different tests do not meet.
  static void SetUpTestSuite() {
    TestPKI::shared();
    SoftHsmStore::shared();
  }

  // A host whose card is the token `label`, with the loopback time-stamp service (or `tsa`).
  HostSession::Options card(const std::string &label, std::string tsa = "") {
    // An empty label leaves the card serial empty, which lets a test see what the host does when
    // no card was chosen. An empty tsa selects the time-stamp service of the test PKI.
    const TestPKI &pki = TestPKI::shared();
    return {.language = "",
            .cardSerial = label.empty() ? "" : SoftHsmStore::shared().serial(label),
            .environment = {{"TESMER_PKCS11_LIB", SoftHsmStore::modulePath()},
                            {"TESMER_TSA_URLS", tsa.empty() ? pki.url("tsa") : tsa}}};
  }

  // Counts the folders a signing works in. A test polls it to see that a signing has begun, and
  // the others expect 0 once the reply is there.
  static std::size_t workspacesLeft(const HostSession &session) {
    std::size_t count = 0;
    for (const auto &entry : fs::directory_iterator(session.temporary()))
      count += entry.path().filename().string().starts_with("trannick-sign-");
    return count;
  }

  // at() throws when the key is missing, so callers assert "ok" first; that way a refused request
  // shows its reply instead of an exception.
  static Bytes signedBytes(const json::object &reply, const char *key = "signed_base64") {
    return base64Decode(std::string(reply.at(key).as_string())).value();
  }

  // pdfsig with an NSS database that trusts the test root and knows the intermediate.
  std::string pdfsig(const fs::path &pdf) {
    // The database is made on the first call in a test and used again by later ones.
    const fs::path db = dir_ / "nssdb";
    if (!fs::exists(db)) {
      fs::create_directories(db);
      runProgram({"certutil", "-N", "-d", "sql:" + db.string(), "--empty-password"}, dir_ / "certutil.log");
      // "CT,C,C" makes the root a trusted authority. The intermediate below gets ",,", which only
      // makes it known: its trust has to come from the chain up to the root.
      runProgram({"certutil", "-A", "-d", "sql:" + db.string(), "-n", "Test Root CA", "-t", "CT,C,C", "-i",
                  TestPKI::shared().file("root.pem").string()},
                 dir_ / "certutil.log");
      // The signature carries only the signer's certificate; the intermediate comes from the database.
      runProgram({"certutil", "-A", "-d", "sql:" + db.string(), "-n", "Test Issuing CA", "-t", ",,", "-i",
                  TestPKI::shared().file("issuing.pem").string()},
                 dir_ / "certutil.log");
    }
    // The report is kept beside the document, for example signed.pdf.pdfsig.
    return run({"pdfsig", "-nssdir", "sql:" + db.string(), pdf.string()}, pdf.string() + ".pdfsig");
  }

  SoftHsmCopy tokens_;
  TempDir dir_;
};

// Signs one document and has it judged from three sides: pdfsig checks signature and trust, qpdf
// checks the file structure, and the page is rendered so that the QR code is read back from the
// picture as a phone would see it.
TEST_F(Signing, PadesVerifiesWithPdfsigAndQpdfAndCarriesTheQrText) {
  HostSession session(card("Signer RSA"));
  const std::string pdf = makePdf();
  const auto reply = session.exchange(
      {{"cmd", "sign"}, {"format", "pades"}, {"pin", "1234"}, {"data_base64", base64Encode(asBytes(pdf))}});
  ASSERT_EQ(reply.at("ok"), true) << json::serialize(reply);
  // B-T is the level with a time stamp, so the format and the absent "timestampMissing" confirm
  // each other.
  EXPECT_EQ(reply.at("format"), "PADES-B-T");
  EXPECT_FALSE(reply.contains("timestampMissing"));
  EXPECT_EQ(reply.at("signer"), "Ayşe Yılmaz Test RSA");
  const Bytes output = signedBytes(reply);
  // "size" counts the decoded bytes of the document, not the characters of its base64 form.
  EXPECT_EQ(reply.at("size"), output.size());
  ASSERT_GT(output.size(), pdf.size());
  // A PDF signature is appended as an incremental update, so the old file must be a prefix of the
  // new one.
  EXPECT_EQ(asText(output).substr(0, pdf.size()), pdf) << "the original revision is kept byte for byte";

  const auto file = writeFile(dir_ / "signed.pdf", asText(output));
  const std::string verdict = pdfsig(file);
  EXPECT_NE(verdict.find("Signature is Valid."), std::string::npos) << verdict;
  EXPECT_NE(verdict.find("Certificate is Trusted."), std::string::npos) << verdict;
  // pdfsig prints this when the signed byte range reaches to the end of the file, so nothing was
  // appended after signing.
  EXPECT_NE(verdict.find("Total document signed"), std::string::npos) << verdict;
  EXPECT_EQ(runProgram({"qpdf", "--check", file.string()}, dir_ / "qpdf.log"), 0) << readFile(dir_ / "qpdf.log");

  // With -singlefile pdftoppm adds no page number to the name, so the picture is page.png, the
  // name zbarimg is given below.
  runProgram({"pdftoppm", "-r", "150", "-png", "-singlefile", file.string(), (dir_ / "page").string()},
             dir_ / "pdftoppm.log");
  // Binary mode passes the bytes on as they are. The text holds Turkish letters in UTF-8, which a
  // guessed character set could change.
  std::string qr =
      run({"zbarimg", "--raw", "-q", "--nodbus", "-Sbinary", (dir_ / "page.png").string()}, dir_ / "qr.txt");
  while (!qr.empty() && qr.back() == '\n') qr.pop_back();
  const X509Cert certificate(TestPKI::shared().der("signer-rsa"));
  // The moment of signing is not known in advance, so the text is compared up to "İmza tarihi: "
  // and again from the line after it. Serial number and validity are computed from the certificate
  // itself.
  const std::string expectedStart = "ELEKTRONİK İMZA\nİmzalayan: Ayşe Yılmaz Test RSA\nSertifika S/N: " +
                                    CardTypes::hex(certificate.serialMagnitude) +
                                    "\nGeçerlilik: " + TimeFormat::localDay(PadesSigner::notAfter(certificate.der)) +
                                    "\nİmza tarihi: ";
  EXPECT_TRUE(qr.starts_with(expectedStart)) << qr;
  EXPECT_TRUE(qr.ends_with("\n5070 sayılı Kanun'a göre imzalanmıştır.")) << qr;
  EXPECT_EQ(workspacesLeft(session), 0u);
}

// The two cases must stay distinguishable. With "timestamp" false the reply says nothing about
// time stamps; with a service that cannot be reached the signing succeeds at the lower level
// CADES-BES and the reply gives the reason.
TEST_F(Signing, TimestampOffOrUnreachableShowsInTheReplyNotAsAnError) {
  {
    HostSession session(card("Signer RSA"));
    const auto reply = session.exchange({{"cmd", "sign"},
                                         {"format", "PADES"},
                                         {"pin", "1234"},
                                         {"timestamp", false},
                                         {"data_base64", base64Encode(asBytes(makePdf()))}});
    ASSERT_EQ(reply.at("ok"), true) << json::serialize(reply);
    // Leaving the time stamp out was the caller's wish, so none of the three keys may appear.
    for (const char *key : {"format", "timestampMissing", "timestampError"}) EXPECT_FALSE(reply.contains(key)) << key;
  }
  {
    HostSession session(card("Signer RSA", "http://127.0.0.1:9/tsa"));
    const auto reply = session.exchange({{"cmd", "sign"},
                                         {"format", "CADES"},
                                         {"pin", "1234"},
                                         {"data_base64", base64Encode(asBytes(std::string("content")))}});
    ASSERT_EQ(reply.at("ok"), true) << json::serialize(reply);
    EXPECT_EQ(reply.at("format"), "CADES-BES");
    EXPECT_EQ(reply.at("timestampMissing"), true);
    EXPECT_FALSE(reply.at("timestampError").as_string().empty());
  }
}

// Ends a host in the middle of a signing with each of three signals and expects it to clean up
// first. The request is sent without waiting for a reply, since none will come while the
// time-stamp service is silent.
TEST_F(Signing, TerminationSignalsRemoveTheWorkingFolderOfASigningInProgress) {
  // A time-stamp service that takes connections and never answers keeps the signing busy.
  LoopbackListener tsa;
  const std::string silentTsa = "http://127.0.0.1:" + std::to_string(tsa.port()) + "/tsa";
  const std::string pdf = base64Encode(asBytes(makePdf()));
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    // Each signal ends its host, so each round needs a session of its own.
    HostSession session(card("Signer RSA", silentTsa));
    ASSERT_TRUE(session.client().send(
        json::serialize(json::object{{"cmd", "sign"}, {"format", "PADES"}, {"pin", "1234"}, {"data_base64", pdf}})));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Without this wait the signal could arrive before the folder exists, and the check for 0
    // folders at the end would pass without proving anything.
    while (workspacesLeft(session) == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(workspacesLeft(session), 1u) << "the signing never started";
    ASSERT_EQ(::kill(session.client().hostPid(), signal), 0);
    // The host must die of the signal itself: an exit with a status code after the cleaning up
    // would not satisfy this. The folder is counted only after finish(), when the host is gone and
    // nothing else can remove it.
    EXPECT_EQ(session.client().finish().signal, signal);
    EXPECT_EQ(workspacesLeft(session), 0u);
  }
}

// The signature is detached: the reply carries only the CMS structure, and openssl gets the
// content from the file. The two tokens cover both key types, and each has its own PIN.
TEST_F(Signing, CadesVerifiesWithOpensslForRsaAndEcTokens) {
  const TestPKI &pki = TestPKI::shared();
  struct Case {
    const char *label, *pin;
  } cases[] = {{"Signer RSA", "1234"}, {"Signer EC", "5678"}};
  // The content is written once and read back for the request, so the host and openssl work on the
  // same bytes.
  const auto content = writeFile(dir_ / "content.bin", "Sözleşme metni\n" + std::string(100'000, 'x'));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    HostSession session(card(c.label));
    const auto reply = session.exchange({{"cmd", "sign"},
                                         {"format", "cades"},
                                         {"pin", c.pin},
                                         {"data_base64", base64Encode(asBytes(readFile(content)))}});
    ASSERT_EQ(reply.at("ok"), true) << json::serialize(reply);
    EXPECT_EQ(reply.at("format"), "CADES-T");
    const auto p7s = writeFile(dir_ / "content.p7s", asText(signedBytes(reply)));
    const auto log = dir_ / "cms.log";
    // Without -binary openssl would convert line ends before hashing, and the digest would not
    // match the text signed here. "-purpose any" lifts the demand for an e-mail signing
    // certificate that openssl cms makes by default.
    EXPECT_EQ(runProgram({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", p7s.string(), "-content",
                          content.string(), "-CAfile", pki.file("chain.pem").string(), "-purpose", "any", "-out",
                          "/dev/null"},
                         log),
              0)
        << readFile(log);
    EXPECT_EQ(workspacesLeft(session), 0u);
  }
}

// The same document goes through the general command and through the prescription request. The two
// differ in how the input is wrapped and in the key of the result, and the signed XML has to pass
// the same checks.
TEST_F(Signing, XadesAndPrescriptionsVerifyWithXmlsec) {
  const TestPKI &pki = TestPKI::shared();
  const std::string xml = "<?xml version=\"1.0\"?><recete><ilac>Ağrı kesici</ilac></recete>";
  std::string wrapped = base64Encode(asBytes(xml));
  // The line break goes in after 20 characters, and the case below puts a "1" in front. The host
  // has to remove both before the text is base64 of the document again.
  wrapped.insert(20, "\r\n");
  struct Case {
    const char *name;
    json::object request;
    const char *resultKey;
  } cases[] = {
      {"sign xades",
       {{"cmd", "sign"}, {"format", "XAdES"}, {"pin", "1234"}, {"data_base64", base64Encode(asBytes(xml))}},
       "signed_base64"},
      {"recete with leading 1 and line breaks", {{"recete", "1" + wrapped}, {"pin", "1234"}}, "imzaliXmlBase64"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    HostSession session(card("Signer RSA"));
    const auto reply = session.exchange(c.request);
    ASSERT_EQ(reply.at("ok"), true) << json::serialize(reply);
    EXPECT_FALSE(reply.contains("format"));
    const std::string signedXml(asText(signedBytes(reply, c.resultKey)));
    const auto file = writeFile(dir_ / "signed.xml", signedXml);
    const auto log = dir_ / "xmlsec.log";
    // XML alone does not say which attributes are identifiers. The two --id-attr options name them
    // for Object and SignedProperties; without them xmlsec cannot resolve the references inside
    // the signature.
    EXPECT_EQ(
        runProgram({"xmlsec1", "--verify", "--id-attr:Id", "Object", "--id-attr:Id",
                    "http://uri.etsi.org/01903/v1.3.2#:SignedProperties", "--trusted-pem",
                    pki.file("root.pem").string(), "--untrusted-pem", pki.file("issuing.pem").string(), file.string()},
                   log),
        0)
        << readFile(log);
    // Searches for the base64 without the "1" and the line break, so this also proves that the
    // wrapping of the second case was removed.
    EXPECT_NE(signedXml.find(base64Encode(asBytes(xml))), std::string::npos) << "the document travels unchanged";
  }
}

// Reads the certificate without a PIN, then signs a digest computed here. openssl hashes the data
// itself when it verifies, so the digest must be the SHA-256 of exactly the bytes written to
// data.txt.
TEST_F(Signing, CertificateAndSignHashReplies) {
  const TestPKI &pki = TestPKI::shared();
  HostSession session(card("Signer EC"));
  const auto certificate = session.exchange({{"cmd", "certificate"}});
  ASSERT_EQ(certificate.at("ok"), true) << json::serialize(certificate);
  EXPECT_EQ(signedBytes(certificate, "certificate_base64"), pki.der("signer-ec"));
  EXPECT_NE(std::string_view(certificate.at("issuer").as_string()).find("CN=Test Issuing CA"), std::string::npos);
  EXPECT_EQ(certificate.at("serial").as_string(), CardTypes::hex(X509Cert(pki.der("signer-ec")).serialMagnitude));
  EXPECT_TRUE(std::string_view(certificate.at("not_after").as_string()).ends_with("Z"));

  const std::string data = "digest me";
  const Bytes digest = sha256(asBytes(data));
  const auto reply = session.exchange({{"cmd", "sign_hash"}, {"pin", "5678"}, {"digest_base64", base64Encode(digest)}});
  ASSERT_EQ(reply.at("ok"), true) << json::serialize(reply);
  EXPECT_EQ(reply.at("algorithm"), "ECDSA_SHA256");
  EXPECT_EQ(reply.at("signature_encoding"), "IEEE_P1363");
  const Bytes signature = signedBytes(reply, "signature_base64");
  // IEEE P1363 is r and s side by side at fixed length: 32 + 32 bytes for a 256-bit curve.
  ASSERT_EQ(signature.size(), 64u);
  // openssl wants DER ECDSA-Sig-Value: SEQUENCE { INTEGER r, INTEGER s } (positive, minimal).
  const auto integer = [](BytesView half) {
    // Drops leading zeros that DER forbids, but keeps one where the next byte has its top bit set,
    // and always keeps the last byte. 00 00 7F becomes 02 01 7F, while 00 00 80 becomes 02 02 00
    // 80.
    std::size_t skip = 0;
    while (skip + 1 < half.size() && half[skip] == 0 && half[skip + 1] < 0x80) ++skip;
    Bytes out = {0x02};
    // A first byte from 0x80 up would make the number negative, so a zero goes in front: a half
    // starting with 9A is written as 02 21 00 9A and so on, 33 bytes of content.
    const bool pad = half[skip] >= 0x80;
    out.push_back(static_cast<std::uint8_t>(half.size() - skip + pad));
    if (pad) out.push_back(0);
    out.insert(out.end(), half.begin() + static_cast<std::ptrdiff_t>(skip), half.end());
    return out;
  };
  Bytes r = integer(BytesView(signature).first(32)), s = integer(BytesView(signature).last(32));
  // One length byte is enough: each integer takes at most 2 + 33 = 35 bytes, so the sum is at most
  // 70, below the 128 where DER needs the long form.
  Bytes der = {0x30, static_cast<std::uint8_t>(r.size() + s.size())};
  der.insert(der.end(), r.begin(), r.end());
  der.insert(der.end(), s.begin(), s.end());
  const auto sigFile = writeFile(dir_ / "sig.der", asText(der));
  const auto dataFile = writeFile(dir_ / "data.txt", data);
  // openssl dgst verifies with a bare public key, so it is first taken out of the certificate.
  run({"openssl", "x509", "-in", pki.file("signer-ec.pem").string(), "-pubkey", "-noout", "-out",
       (dir_ / "pub.pem").string()},
      dir_ / "x509.log");
  EXPECT_EQ(runProgram({"openssl", "dgst", "-sha256", "-verify", (dir_ / "pub.pem").string(), "-signature",
                        sigFile.string(), dataFile.string()},
                       dir_ / "dgst.log"),
            0)
      << readFile(dir_ / "dgst.log");
}

// Each request is refused at a different point, from missing fields up to the card itself, and
// each must leave the temporary folder clean. The missing PIN has a code of its own for "sign",
// while a prescription without one answers with the general "ERROR".
TEST_F(Signing, ErrorsComeInTheirOrderAndLeaveNoWorkingFolder) {
  const std::string pdf = base64Encode(asBytes(makePdf()));
  struct Case {
    const char *name;
    const char *token; // "" for no card choice (two tokens and the free slot)
    json::object request;
    const char *code;
    const char *messagePart; // empty: not checked
  } cases[] = {
      {"no pin", "Signer RSA", {{"cmd", "sign"}, {"format", "PADES"}, {"data_base64", pdf}}, "PIN_REQUIRED", ""},
      {"bad base64",
       "Signer RSA",
       {{"cmd", "sign"}, {"pin", "1234"}, {"data_base64", "@@@@"}},
       "ERROR",
       "Geçersiz base64: data_base64"},
      {"empty data", "Signer RSA", {{"cmd", "sign"}, {"format", "PADES"}, {"pin", "1234"}}, "ERROR", ""},
      {"short digest",
       "Signer RSA",
       {{"cmd", "sign_hash"}, {"pin", "1234"}, {"digest_base64", base64Encode(Bytes(20, 1))}},
       "ERROR",
       "20"},
      {"unsupported format",
       "Signer RSA",
       {{"cmd", "sign"}, {"format", "pdf"}, {"pin", "1234"}, {"data_base64", pdf}},
       "ERROR",
       "PDF"},
      {"expired certificate",
       "Expired",
       {{"cmd", "sign"}, {"format", "PADES"}, {"pin", "1234"}, {"data_base64", pdf}},
       "CERT_EXPIRED",
       ""},
      {"wrong pin",
       "Signer RSA",
       {{"cmd", "sign"}, {"format", "PADES"}, {"pin", "9999"}, {"data_base64", pdf}},
       "PIN_INCORRECT",
       ""},
      {"no card chosen",
       "",
       {{"cmd", "sign"}, {"format", "CADES"}, {"pin", "1234"}, {"data_base64", pdf}},
       "CARD_SELECTION_REQUIRED",
       ""},
      {"not a pdf",
       "Signer RSA",
       {{"cmd", "sign"},
        {"format", "PADES"},
        {"pin", "1234"},
        {"data_base64", base64Encode(asBytes(std::string("x")))}},
       "ERROR",
       ""},
      {"prescription without pin", "Signer RSA", {{"recete", "PHg+PC94Pg=="}}, "ERROR", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new host, so nothing an earlier refusal left in memory can influence the
    // next.
    HostSession session(card(c.token));
    const auto reply = session.exchange(c.request);
    EXPECT_EQ(reply.at("ok"), false);
    EXPECT_EQ(reply.at("code"), c.code) << json::serialize(reply);
    // An empty messagePart is found at position 0 of any text, so those cases check the code
    // alone.
    EXPECT_NE(std::string_view(reply.at("error").as_string()).find(c.messagePart), std::string::npos)
        << json::serialize(reply);
    EXPECT_EQ(workspacesLeft(session), 0u);
  }
}

// Base64 turns a document of 3,000,000 bytes into 4,000,000 characters. Browsers accept at most 1
// MB (1,048,576 bytes) in one message from a native host, so such a reply needs at least four
// frames, hence more than 3 below.
TEST_F(Signing, LargeDocumentsComeBackInChunkFrames) {
  HostSession session(card("Signer RSA"));
  const std::string pdf = makePdf(3'000'000);
  ASSERT_TRUE(session.client().send(json::serialize(json::object{{"cmd", "sign"},
                                                                 {"format", "PADES"},
                                                                 {"pin", "1234"},
                                                                 {"timestamp", false},
                                                                 {"chunked", true},
                                                                 {"data_base64", base64Encode(asBytes(pdf))}})));
  std::vector<std::string> frames;
  // readReply gives the joined text and also hands out the single frames, which exchange() would
  // not show.
  const auto text = session.client().readReply(&frames);
  ASSERT_TRUE(text);
  EXPECT_GT(frames.size(), 3u);
  const auto reply = json::parse(*text).as_object();
  ASSERT_EQ(reply.at("ok"), true);
  const auto file = writeFile(dir_ / "large.pdf", asText(signedBytes(reply)));
  // A valid signature over the joined document shows that no chunk was lost or out of order.
  EXPECT_NE(pdfsig(file).find("Signature is Valid."), std::string::npos);
}

} // namespace
