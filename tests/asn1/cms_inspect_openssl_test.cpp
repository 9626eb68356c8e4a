// CMS made by openssl for the test PKI, read back by our inspection.
#include "asn1/cms_inspect.h"
#include "asn1/x500.h"
#include "support/pki_fixture.h"

#include <gtest/gtest.h>

namespace {

// `openssl cms -sign` of a small file with extra arguments; returns the DER output.
Bytes opensslSign(const TestPKI &pki, const TempDir &work, const std::string &stem,
                  const std::vector<std::string> &extra) {
  // The names data.txt and out.p7s matter beyond this helper: the time-stamp test reads both from
  // the same directory afterwards.
  writeFile(work / "data.txt", "data");
  std::vector<std::string> command = {"openssl",  "cms",
                                      "-sign",    "-binary",
                                      "-md",      "sha256",
                                      "-in",      (work / "data.txt").string(),
                                      "-signer",  pki.file(stem + ".pem").string(),
                                      "-inkey",   pki.file(stem + ".key").string(),
                                      "-outform", "DER",
                                      "-out",     (work / "out.p7s").string()};
  command.insert(command.end(), extra.begin(), extra.end());
  // A fatal ASSERT cannot be used in a function that returns a value, so a failed run is recorded
  // with openssl's log and execution goes on to the read below.
  EXPECT_EQ(runProgram(command, work / "log.txt"), 0) << readFile(work / "log.txt");
  const std::string out = readFile(work / "out.p7s");
  return Bytes(out.begin(), out.end());
}

TEST(CMSInspectOpenSSL, CertificatesAndSigner) {
  const TestPKI &pki = TestPKI::shared();
  TempDir work;
  const Bytes cms = opensslSign(pki, work, "signer-ec", {"-cades", "-certfile", pki.file("chain.pem").string()});
  const auto certificates = CMSInspect::certificates(cms);
  // openssl embeds the signer's certificate next to those from -certfile, so three means one
  // signer and two from chain.pem.
  ASSERT_EQ(certificates.size(), 3u);
  const auto signer = CMSInspect::signerCertificate(cms, certificates);
  ASSERT_TRUE(signer);
  EXPECT_EQ(*signer, X509Cert(pki.der("signer-ec")));
  EXPECT_EQ(X500::commonName(signer->subjectRaw), "Mehmet Test EC");
  // -cades adds to the signed attributes only, so there is no unsigned attribute that could hold a
  // token.
  EXPECT_FALSE(CMSInspect::signatureTimestampToken(cms));
  const auto info = CMSInspect::firstSignerInfo(cms);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->tag, 0x30);
}

// With -keyid the signer is identified by its subject key identifier instead of issuer and serial.
// The certificate is still embedded, as the count of one shows, so the empty result comes from the
// form of the identifier and not from a missing certificate.
TEST(CMSInspectOpenSSL, SubjectKeyIdentifierSignerIsNotMatched) {
  const TestPKI &pki = TestPKI::shared();
  TempDir work;
  const Bytes cms = opensslSign(pki, work, "signer-rsa", {"-keyid"});
  const auto certificates = CMSInspect::certificates(cms);
  ASSERT_EQ(certificates.size(), 1u);
  EXPECT_FALSE(CMSInspect::signerCertificate(cms, certificates));
}

TEST(CMSInspectOpenSSL, TimestampTokenAddedByTheFixtureScript) {
  const TestPKI &pki = TestPKI::shared();
  TempDir work;
  const Bytes cms = opensslSign(pki, work, "signer-rsa", {});
  // A token from the PKI's own time-stamp configuration, added as an unsigned attribute.
  ASSERT_EQ(runProgram({"openssl", "ts", "-query", "-data", (work / "data.txt").string(), "-sha256", "-cert",
                        "-no_nonce", "-out", (work / "q.tsq").string()},
                       work / "log.txt"),
            0);
  // tsa.cnf is named relative to the PKI directory, hence the cd; the paths under work must
  // therefore not depend on the current directory. -token_out writes the bare token instead of the
  // whole time-stamp response, which is the form the attribute holds.
  ASSERT_EQ(runProgram({"sh", "-c",
                        "cd '" + pki.dir().string() + "' && openssl ts -reply -config tsa.cnf -queryfile '" +
                            (work / "q.tsq").string() + "' -token_out -out '" + (work / "token.der").string() + "'"},
                       work / "log.txt"),
            0)
      << readFile(work / "log.txt");
  ASSERT_EQ(runProgram({"python3", std::string(VELMORA_SOURCE_DIR) + "/tests/fixtures/cmsparts.py", "add-tst",
                        (work / "out.p7s").string(), (work / "token.der").string(), (work / "tst.p7s").string()},
                       work / "log.txt"),
            0)
      << readFile(work / "log.txt");
  const std::string withToken = readFile(work / "tst.p7s");
  const std::string token = readFile(work / "token.der");
  const auto found = CMSInspect::signatureTimestampToken(asBytes(withToken));
  ASSERT_TRUE(found);
  // The whole token must come back byte for byte, without the attribute's type or the SET around
  // its value. The token covers data.txt and not the signature value, which does not matter here
  // because only extraction is tested.
  EXPECT_EQ(*found, Bytes(token.begin(), token.end()));
}

} // namespace
