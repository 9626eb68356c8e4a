// The CMS path of the signature verifier, held against `openssl cms -verify` on signatures that openssl
// made, and the certificate fields against `openssl x509`.

#include "cms_anatomy.h"
#include "reference_signatures.h"

#include "asn1/der.h"
#include "asn1/der_cursor.h"
#include "asn1/signed_data.h"
#include "common/localized.h"
#include "sign/signature_verifier.h"
#include "support/pki_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

namespace fs = std::filesystem;
using namespace ReferenceSignatures;
using SignatureVerifier::Result;

Bytes bytesOf(const fs::path &file) {
  const std::string text = readFile(file);
  return Bytes(text.begin(), text.end());
}

void writeBytes(const fs::path &file, BytesView bytes) { writeFile(file, asText(bytes)); }

// GoogleTest builds a new fixture object for each test, so each has its own TempDir, while the PKI
// is shared by the whole suite.
class CAdES : public testing::Test {
protected:
  static void SetUpTestSuite() { TestPKI::shared(); }

  // A P-256 certificate from the test PKI's issuing CA for the common name `name`, valid from `notBefore`
  // to `notAfter` (GeneralizedTime text).
  Signer issued(const std::string &name, const std::string &notBefore, const std::string &notAfter) const {
    // The values reach the script as positional parameters: the "sh" after the script fills $0, so
    // the directory is $1, the name $2 and the two dates $3 and $4. Quoting them there keeps
    // spaces in a path intact. The cd is needed because ca.cnf and the output files are named
    // relative to the PKI directory. The name serves as common name and as file stem, so it must
    // suit both.
    const std::string script = "cd \"$1\" && openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
                               "-keyout \"$2.key\" -out \"$2.csr\" -subj \"/CN=$2\" && openssl ca -batch -config "
                               "ca.cnf -in \"$2.csr\" -out \"$2.pem\" -startdate \"$3\" -enddate \"$4\"";
    const fs::path dir = TestPKI::shared().dir();
    // An EXPECT, since ASSERT macros need a function returning void. After a failure the returned
    // paths may name files that do not exist. The log is read only when the check fails.
    EXPECT_EQ(runProgram({"/bin/sh", "-c", script, "sh", dir.string(), name, notBefore, notAfter}, work_ / "ca.log"), 0)
        << readFile(work_ / "ca.log");
    return {dir / (name + ".pem"), dir / (name + ".key")};
  }

  TempDir work_;
};

// Every variant openssl signs, untouched and with one byte changed in each signed part: our verdict must
// be openssl's. A changed document under signed attributes is reported as changed after signing.
TEST_F(CAdES, VerdictsAgreeWithOpenssl) {
  const Signer rsa = pkiSigner("signer-rsa");
  const Signer ec = pkiSigner("signer-ec");
  // This signer is its own issuer, so the case also shows that a valid verdict does not need a
  // certificate from the test PKI.
  const Signer p384 = selfSignedEC("P-384", work_.path());
  const fs::path content = writeFile(work_ / "document.txt", "A document to sign, with some text in it.\n");
  struct Case {
    const char *name;
    std::vector<Signer> signers;
    std::vector<std::string> options;
  } cases[] = {
      {"RSA PKCS#1 v1.5 SHA-256", {rsa}, {"-md", "sha256"}},
      {"RSA PKCS#1 v1.5 SHA-384", {rsa}, {"-md", "sha384"}},
      {"RSA PKCS#1 v1.5 SHA-512", {rsa}, {"-md", "sha512"}},
      {"RSA PKCS#1 v1.5 SHA-1", {rsa}, {"-md", "sha1"}},
      {"RSA-PSS SHA-256", {rsa}, {"-md", "sha256", "-keyopt", "rsa_padding_mode:pss"}},
      {"RSA-PSS SHA-512, salt 32",
       {rsa},
       {"-md", "sha512", "-keyopt", "rsa_padding_mode:pss", "-keyopt", "rsa_pss_saltlen:32"}},
      {"RSA without signed attributes", {rsa}, {"-md", "sha256", "-noattr"}},
      {"ECDSA P-256 SHA-256", {ec}, {"-md", "sha256"}},
      {"ECDSA P-384 SHA-384", {p384}, {"-md", "sha384"}},
      {"ECDSA P-256 without signed attributes", {ec}, {"-md", "sha256", "-noattr"}},
      {"two signers", {rsa, ec}, {"-md", "sha256"}},
      {"indefinite-length BER", {rsa}, {"-md", "sha256", "-stream"}},
  };
  int index = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path signature = cmsSign(content, c.signers, c.options, work_ / ("s" + std::to_string(index++) + ".p7s"));
    const Bytes original = bytesOf(signature);
    // The offsets belong to the untouched encoding. They stay right for the flipped copies because
    // a flip changes no length.
    const CmsAnatomy where = CmsAnatomy::of(original);

    const Result good = SignatureVerifier::verifyCAdES(signature, content);
    EXPECT_TRUE(opensslVerifies(signature, content));
    EXPECT_TRUE(good.valid) << good.error;
    EXPECT_EQ(good.error, "");
    EXPECT_EQ(good.signatureCount, static_cast<int>(c.signers.size()));

    struct Tamper {
      const char *part;
      fs::path file; // the file with one byte flipped
      bool changesContent;
    };
    std::vector<Tamper> tampers;
    // Reads the source from disk on each call, so every copy differs from the original in exactly
    // one byte. The suffixes must differ, or two copies of one signature would overwrite each
    // other.
    const auto flipped = [&](const fs::path &source, std::size_t at, const std::string &suffix) {
      Bytes bytes = bytesOf(source);
      bytes[at] ^= 0x01;
      const fs::path file = source.string() + suffix;
      writeBytes(file, bytes);
      return file;
    };
    // Offset 5 is the "u" of "document": 0x75 becomes 0x74, so the copy reads "doctment" and keeps
    // its size.
    tampers.push_back({"signed content", flipped(content, 5, ".flipped"), true});
    tampers.push_back({"signature value", flipped(signature, where.signatureValue, ".value"), false});
    // Variants signed with -noattr have no signed attributes and therefore no offset to flip.
    if (where.signedAttribute)
      tampers.push_back({"signed attribute", flipped(signature, *where.signedAttribute, ".attr"), false});
    for (const Tamper &t : tampers) {
      SCOPED_TRACE(t.part);
      // Exactly one of the two files is the changed copy. With two signers only the first
      // SignerInfo is damaged, so that case also demands that one bad signature makes the whole
      // result invalid.
      const fs::path sig = t.changesContent ? signature : t.file;
      const fs::path data = t.changesContent ? t.file : content;
      const Result bad = SignatureVerifier::verifyCAdES(sig, data);
      EXPECT_FALSE(opensslVerifies(sig, data));
      EXPECT_FALSE(bad.valid);
      // With signed attributes the document's digest is stored in one of them, so a changed
      // document can be told apart from a bad signature and gets its own text. Without them the
      // signature covers the document directly, and a mismatch is just invalid with an empty
      // error. A flipped signature value or attribute leaves the document's digest right, so the
      // error is empty there too.
      const bool bound = t.changesContent && where.signedAttribute;
      EXPECT_EQ(bad.error, bound ? localizedFormat("core_verify_modified_after_signing") : "");
    }
  }
}

// Signer, issuer, serial, expiry and signing time are those openssl reads from the same certificate and
// signature; the serial keeps the sign octet the certificate stores. Validity periods at the ends of the
// calendar are compared as well as ordinary ones.
TEST_F(CAdES, CertificateFieldsMatchOpenssl) {
  const fs::path content = writeFile(work_ / "document.txt", "fields");
  struct Case {
    const char *name;
    Signer signer;
  } cases[] = {
      {"signer-rsa", pkiSigner("signer-rsa")},
      {"signer-ec", pkiSigner("signer-ec")},
      {"expired", pkiSigner("expired")},
      {"from year 1 to 9999", issued("Ancient", "00010101000000Z", "99991231235959Z")},
  };
  for (const auto &[stem, signer] : cases) {
    SCOPED_TRACE(stem);
    // Rounded down to whole seconds, the resolution of certificate times, and read before signing
    // so that the expected validity rests on one fixed moment.
    const auto before = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const fs::path signature = cmsSign(content, {signer}, {}, work_ / (std::string(stem) + ".p7s"));
    const Result result = SignatureVerifier::verifyCAdES(signature, content);
    const CertificateText expected = opensslCertificate(signer.certificate);

    EXPECT_TRUE(result.valid) << "an expired certificate does not make the signature invalid";
    EXPECT_EQ(result.signerName, expected.subjectCN);
    EXPECT_EQ(result.issuer, expected.issuerCN);
    EXPECT_EQ(result.serial, storedSerial(expected.serial));
    EXPECT_EQ(result.certificateNotAfter, expected.notAfter);
    EXPECT_EQ(result.certificateInValidity, expected.notAfter > before);
    // A missing signing time ends the test here instead of going on to the comparison.
    ASSERT_TRUE(result.signingTime);
    EXPECT_EQ(result.signingTime, opensslSigningTime(signature));
  }
  // Checks the helper itself: 0xA1 has its top bit set, so DER puts a zero octet in front to keep
  // the INTEGER positive, while 0x10 needs none.
  EXPECT_EQ(storedSerial("A1B3"), "00A1B3");
  EXPECT_EQ(storedSerial("1000"), "1000");
}

// Rebuilds a DER SignedData with the first SignerInfo's signature value replaced, every enclosing length
// made anew.
Bytes withSignatureValue(BytesView cms, BytesView value) {
  // The input must hold at least one SignerInfo, since the result is dereferenced unchecked. Only
  // the first is carried over.
  const CMS::SignedData data = CMS::SignedData::read(cms);
  const CMS::SignerInfo info = *CMS::firstSignerInfo(data);
  std::vector<Bytes> infoFields = {Bytes(info.version.raw.begin(), info.version.raw.end()),
                                   Bytes(info.sid.raw.begin(), info.sid.raw.end()),
                                   Bytes(info.digestAlgorithm.raw.begin(), info.digestAlgorithm.raw.end())};
  // Copied raw, so the attribute bytes that the signature covers stay the same and only the form
  // of the signature value is under test.
  if (info.signedAttrs) infoFields.emplace_back(info.signedAttrs->raw.begin(), info.signedAttrs->raw.end());
  infoFields.emplace_back(info.signatureAlgorithm.raw.begin(), info.signatureAlgorithm.raw.end());
  infoFields.push_back(DER::tlv(DER::Tag::octetString, value));
  std::vector<Bytes> dataFields = {Bytes(data.version.raw.begin(), data.version.raw.end()),
                                   Bytes(data.digestAlgorithms.raw.begin(), data.digestAlgorithms.raw.end()),
                                   Bytes(data.encapContentInfo.raw.begin(), data.encapContentInfo.raw.end())};
  if (data.certificates) dataFields.emplace_back(data.certificates->raw.begin(), data.certificates->raw.end());
  dataFields.push_back(DER::tlv(DER::Tag::set, DER::sequence(infoFields)));
  // The OID is that of signedData, and the [0] tag wraps the SEQUENCE explicitly, as ContentInfo
  // requires.
  return DER::sequence({DER::oid("1.2.840.113549.1.7.2"), DER::tlv(DER::Tag::context0, DER::sequence(dataFields))});
}

// Raw r||s, as some cards hand it over, into a DER ECDSA-Sig-Value's two INTEGERs of `size` bytes each.
Bytes rawFromDER(BytesView der, std::size_t size) {
  // Takes the two INTEGERs out of the DER SEQUENCE and joins them as fixed-width numbers of `size`
  // bytes each, r first.
  DER::Cursor values(DER::parseView(der, DER::Tag::sequence).content);
  Bytes raw;
  for (int i = 0; i < 2; ++i) {
    BytesView integer = values.read(DER::Tag::integer).content;
    while (integer.size() > size) integer = integer.subspan(1);
    // Pads a short number in front. With size 32, a 31-byte INTEGER gets one zero byte, and a
    // 33-byte one has already lost the leading byte that DER adds when the top bit is set.
    raw.insert(raw.end(), size - integer.size(), 0);
    raw.insert(raw.end(), integer.begin(), integer.end());
  }
  return raw;
}

// Inputs that are not a usable signature end as a localized text in `error`, never as an exception.
TEST_F(CAdES, FailuresBecomeTexts) {
  const fs::path content = writeFile(work_ / "document.txt", "failures");
  const Signer ec = pkiSigner("signer-ec");
  const Bytes ecSignature = bytesOf(cmsSign(content, {ec}, {}, work_ / "ec.p7s"));
  const CMS::SignerInfo info = *CMS::firstSignerInfo(CMS::SignedData::read(ecSignature));
  // On P-256 r and s take 32 bytes each, so raw has 64 bytes and odd, one shorter, has 63 and
  // cannot be split into two equal halves.
  const Bytes raw = rawFromDER(info.signature.content, 32);
  Bytes odd = raw;
  odd.pop_back();

  const auto failed = [](const std::string &why) { return localizedFormat("core_verify_failed", {why}); };
  // A signature that merely does not match gives an empty error, while inputs that cannot be
  // evaluated give a text. In the "not DER" case 0x30 0x80 opens a SEQUENCE of indefinite length
  // and 0x02 starts an INTEGER whose length byte is absent.
  struct Case {
    const char *name;
    Bytes signature; // empty: the file is missing
    bool valid;
    std::string error;
  } cases[] = {
      {"raw r||s ECDSA value", withSignatureValue(ecSignature, raw), true, ""},
      {"odd-length ECDSA value", withSignatureValue(ecSignature, odd), false,
       failed(localizedFormat("core_cms_ecdsa_decode_failed", {std::to_string(odd.size())}))},
      {"no certificates", bytesOf(cmsSign(content, {ec}, {"-nocerts"}, work_ / "nocerts.p7s")), false,
       failed(localizedFormat("core_verify_cert_unreadable"))},
      {"not DER", Bytes{0x30, 0x80, 0x02}, false, failed("DER malformed")},
      {"missing file", {}, false, failed("open: No such file or directory")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The case name doubles as the file name, so names must be unique and free of slashes.
    const fs::path file = work_ / (std::string(c.name) + ".p7s");
    // Nothing is written for the missing file, so opening it fails and the system's message
    // becomes the error.
    if (!c.signature.empty()) writeBytes(file, c.signature);
    const Result result = SignatureVerifier::verifyCAdES(file, content);
    EXPECT_EQ(result.valid, c.valid);
    EXPECT_EQ(result.error, c.error);
  }
}

} // namespace
