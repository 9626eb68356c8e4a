// The collector against the loopback PKI server over the real network code: chains, OCSP, CRLs and
// every way a server can fail, each read back as the words a user sees.
#include "asn1/x509_cert.h"
#include "canned_server.h"
#include "common/errors.h"
#include "sign/validation_data.h"
#include "support/pki_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The default initializers let a test name just the lists it needs, as in {.crl = {...}}. A list
// left out stays empty, and issue() then omits its entries.
struct Addresses {
  std::vector<std::string> ocsp = {}, caIssuers = {}, crl = {};
};

// A new end-entity certificate from the test PKI's issuing CA, named `commonName`, with exactly the
// given addresses; kept as PKI file STEM.pem/.cer, STEM being the name without spaces.
X509Cert issue(const TestPKI &pki, const std::string &commonName, const Addresses &addresses) {
  // "Fault Case 3" becomes FaultCase3. The stem stands unquoted in the shell script below and the
  // name stands in single quotes, so names must keep to letters, digits and spaces.
  std::string stem = commonName;
  std::erase(stem, ' ');
  // OCSP and caIssuers addresses share one extension, so both loops append to `access`: one
  // address of each kind gives "OCSP;URI:U1, caIssuers;URI:U2".
  std::string access, points;
  const auto append = [](std::string &list, const std::string &item) { list += (list.empty() ? "" : ", ") + item; };
  for (const auto &url : addresses.ocsp) append(access, "OCSP;URI:" + url);
  for (const auto &url : addresses.caIssuers) append(access, "caIssuers;URI:" + url);
  for (const auto &url : addresses.crl) append(points, "URI:" + url);
  // An extension line is written only when it has addresses, so a certificate without them lacks
  // the extension instead of carrying an empty one.
  std::string extensions = "[x]\nbasicConstraints = CA:false\n";
  if (!access.empty()) extensions += "authorityInfoAccess = " + access + "\n";
  if (!points.empty()) extensions += "crlDistributionPoints = " + points + "\n";
  writeFile(pki.file(stem + ".ext"), extensions);
  // The request reuses the existing signer-rsa key, so no key has to be generated. Signing with
  // `openssl ca` enters the certificate in the CA database, which revoke() and the OCSP responder
  // depend on. The steps are joined with &&, so status 0 means that all of them worked.
  const std::string script = "cd '" + pki.dir().string() +
                             "' && openssl req -new -key signer-rsa.key -subj '/CN=" + commonName + "' -out " + stem +
                             ".csr && openssl ca -batch -config ca.cnf -name issuing " + "-extfile " + stem +
                             ".ext -extensions x -preserveDN -notext -in " + stem + ".csr -out " + stem +
                             ".pem && openssl x509 -in " + stem + ".pem -outform DER -out " + stem + ".cer";
  // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void. The
  // openssl output is shown on failure.
  EXPECT_EQ(runProgram({"sh", "-c", script}, pki.file(stem + ".log")), 0) << readFile(pki.file(stem + ".log"));
  return X509Cert(pki.der(stem));
}

// Revokes a certificate made by issue() and publishes the new issuing.crl (the OCSP responder reads
// the same CA database).
void revoke(const TestPKI &pki, const std::string &stem) {
  // The order matters: the list is generated from the database, so it names the certificate only
  // if the revocation was entered first. The DER file replaces the issuing.crl of the shared PKI,
  // so later tests in the same run get the new list too.
  const std::string script = "cd '" + pki.dir().string() +
                             "' && openssl ca -batch -config ca.cnf -name issuing -revoke " + stem +
                             ".pem && openssl ca -batch -config ca.cnf -name issuing -gencrl -out " +
                             "issuing.crl.pem && openssl crl -in issuing.crl.pem -outform DER -out issuing.crl";
  ASSERT_EQ(runProgram({"sh", "-c", script}, pki.file(stem + ".log")), 0) << readFile(pki.file(stem + ".log"));
}

// With both CAs in the pool a chain completes without a download, which leaves only revocation
// requests in the server log.
std::vector<X509Cert> caPool(const TestPKI &pki) { return {X509Cert(pki.der("issuing")), X509Cert(pki.der("root"))}; }

// The logged requests as "METHOD /path", so that a test can compare what was asked and in which
// order.
std::vector<std::string> requestLines(const TestPKI &pki) {
  std::vector<std::string> lines;
  for (const auto &request : pki.requests()) lines.push_back(request.method + " " + request.path);
  return lines;
}

// What `openssl ocsp` makes of a stored response for `stem`, checked against the test PKI's CAs.
std::string opensslOCSP(const TestPKI &pki, const Bytes &response, const std::string &stem) {
  // The exit status is not used: callers search the output, which holds the signature check
  // ("Response verify OK") as well as a line such as "signer-rsa.pem: good" for the certificate.
  TempDir work;
  writeFile(work / "response.der", asText(response));
  runProgram({"openssl", "ocsp", "-respin", (work / "response.der").string(), "-CAfile", pki.file("chain.pem").string(),
              "-issuer", pki.file("issuing.pem").string(), "-cert", pki.file(stem + ".pem").string()},
             work / "log.txt");
  return readFile(work / "log.txt");
}

TEST(ValidationData, ChainFromThePoolOCSPFirstCRLSecond) {
  TestPKI &pki = TestPKI::shared();
  pki.clearRequests();
  ValidationData data(ValidationData::Network::internet(), caPool(pki));
  // Two certificates need a revocation check, the signer and the issuing CA; the log below shows
  // no request for the root. The signer is settled by OCSP, so its CRL is not fetched, and the
  // issuing CA falls back to the root's CRL.
  data.collect(X509Cert(pki.der("signer-rsa")), "signer");

  EXPECT_THAT(data.missing(), IsEmpty());
  EXPECT_THAT(data.certificates(),
              ElementsAre(pki.der("signer-rsa"), pki.der("issuing"), pki.der("root"), pki.der("ocsp")))
      << "the chain, then the OCSP responder's certificate";
  ASSERT_EQ(data.ocspResponses().size(), 1u);
  // openssl checks the stored response again, so the test does not rest on the collector's own
  // opinion of it.
  const std::string verdict = opensslOCSP(pki, data.ocspResponses()[0], "signer-rsa");
  EXPECT_THAT(verdict, HasSubstr("Response verify OK"));
  EXPECT_THAT(verdict, HasSubstr("signer-rsa.pem: good"));
  EXPECT_THAT(data.crls(), ElementsAre(pki.bytes("root.crl"))) << "the issuing CA has no OCSP address";

  // No download of an issuer that is in the pool, and no CRL where OCSP answered.
  EXPECT_THAT(requestLines(pki), ElementsAre("POST /ocsp", "GET /root.crl"));
  const auto ocsp = pki.requests().at(0);
  EXPECT_EQ(ocsp.contentType, "application/ocsp-request");
  EXPECT_EQ(ocsp.accept, "application/ocsp-response");
}

TEST(ValidationData, IssuersFromCaIssuersAsCertificateAndAsBundle) {
  TestPKI &pki = TestPKI::shared();
  const std::vector<Bytes> ca = {pki.der("issuing"), pki.der("root")};
  // Reduces a chain to its encoded certificates, so that chains are compared by exact bytes and
  // order.
  const auto ders = [](const std::vector<X509Cert> &chain) {
    std::vector<Bytes> out;
    for (const auto &c : chain) out.push_back(c.der);
    return out;
  };

  // One certificate per address: the issuing CA, then the root from the issuing CA's own address.
  pki.clearRequests();
  // The pool starts empty, so both issuers have to come from the addresses in the certificates.
  ValidationData separate(ValidationData::Network::internet(), {});
  const X509Cert signer(pki.der("signer-rsa"));
  EXPECT_EQ(ders(separate.chain(signer, "signer")), (std::vector<Bytes>{signer.der, ca[0], ca[1]}));
  EXPECT_THAT(requestLines(pki), ElementsAre("GET /issuing.cer", "GET /root.cer"));
  EXPECT_THAT(separate.missing(), IsEmpty());

  // A certs-only bundle: one download brings the root as well, and later chains need none.
  const X509Cert bundled = issue(pki, "Bundle Issued", {.caIssuers = {pki.url("chain.p7c")}});
  // Drops the two downloads above from the log, so that only the requests of the bundle part are
  // counted.
  pki.clearRequests();
  ValidationData fromBundle(ValidationData::Network::internet(), {});
  EXPECT_EQ(ders(fromBundle.chain(bundled, "signer")), (std::vector<Bytes>{bundled.der, ca[0], ca[1]}));
  // The signer names its own issuer address, but the CAs that came with the bundle stay in this
  // object and serve the second chain. That is why the log holds one GET for two chains.
  EXPECT_EQ(ders(fromBundle.chain(signer, "signer")), (std::vector<Bytes>{signer.der, ca[0], ca[1]}));
  EXPECT_THAT(requestLines(pki), ElementsAre("GET /chain.p7c"));
  EXPECT_THAT(fromBundle.missing(), IsEmpty());
}

TEST(ValidationData, EachItemStoredOnceAcrossCollects) {
  TestPKI &pki = TestPKI::shared();
  // Both signers share their chain, so the second collect() adds only its own certificate and OCSP
  // response. New items go to the end, which puts signer-ec after the responder's certificate; the
  // CAs, that certificate and the root's CRL must not appear twice.
  ValidationData data(ValidationData::Network::internet(), caPool(pki));
  data.collect(X509Cert(pki.der("signer-rsa")), "signer");
  data.collect(X509Cert(pki.der("signer-ec")), "signer");

  EXPECT_THAT(data.certificates(), ElementsAre(pki.der("signer-rsa"), pki.der("issuing"), pki.der("root"),
                                               pki.der("ocsp"), pki.der("signer-ec")));
  EXPECT_THAT(data.crls(), ElementsAre(pki.bytes("root.crl")));
  EXPECT_EQ(data.ocspResponses().size(), 2u) << "one per signer";
  EXPECT_THAT(data.missing(), IsEmpty());
}

TEST(ValidationData, RevocationsAreNamedAndTheirEvidenceKept) {
  TestPKI &pki = TestPKI::shared();
  ValidationData byOCSP(ValidationData::Network::internet(), caPool(pki));
  byOCSP.collect(X509Cert(pki.der("revoked")), "signer");
  EXPECT_THAT(
      byOCSP.missing(),
      ElementsAre("Warning: the signer certificate (Revoked Test) has been revoked (according to its OCSP service)."));
  // An answer that says "revoked" is stored like a good one: it is the proof for the warning.
  ASSERT_EQ(byOCSP.ocspResponses().size(), 1u);
  EXPECT_THAT(opensslOCSP(pki, byOCSP.ocspResponses()[0], "revoked"), HasSubstr("revoked.pem: revoked"));

  // The responder refuses, the CRL lists it.
  const X509Cert listed =
      issue(pki, "Listed Test", {.ocsp = {pki.url("ocsp/unauthorized")}, .crl = {pki.url("issuing.crl")}});
  // The revocation has to be published before collect() downloads the list. The certificate object
  // made above stays valid, since revoking changes the CA's records and not the certificate.
  revoke(pki, "ListedTest");
  ValidationData byCRL(ValidationData::Network::internet(), caPool(pki));
  // The second argument is the role that the texts name, hence "the time stamp certificate" in the
  // warning.
  byCRL.collect(listed, "time stamp");
  EXPECT_THAT(
      byCRL.missing(),
      ElementsAre(
          "Warning: the time stamp certificate (Listed Test) has been revoked (it is on the revocation list)."));
  // The first list covers the listed certificate and the second one the issuing CA. Both files are
  // read here, after revoke(), so the comparison is with the new list. The responder's refusal is
  // no evidence and is not stored.
  EXPECT_THAT(byCRL.crls(), ElementsAre(pki.bytes("issuing.crl"), pki.bytes("root.crl")));
  EXPECT_THAT(byCRL.ocspResponses(), IsEmpty());
}

// The server's fault modes, each once, for the revocation of a certificate whose chain is complete.
TEST(ValidationData, RevocationFaultsBecomeTexts) {
  TestPKI &pki = TestPKI::shared();
  // A genuine, properly signed response, but for signer-rsa. Served as the answer for another
  // certificate, it shows that the collector compares the certificate a response covers with the
  // one it asked about.
  const std::string signerResponse = [&] {
    ValidationData data(ValidationData::Network::internet(), caPool(pki));
    data.collect(X509Cert(pki.der("signer-rsa")), "signer");
    return std::string(asText(data.ocspResponses().at(0)));
  }();
  CannedServer otherCertificate({200, Bytes(signerResponse.begin(), signerResponse.end()), {}});
  CannedServer garbage({200, Bytes{'n', 'o'}, {}});
  const ClosedPort closed;

  struct Case {
    const char *name;
    Addresses addresses;
    std::string detail;        // the failure quoted in the text; empty: nothing missing
    std::string curlText = {}; // when set, `detail` is the start of the quote and the rest is libcurl's words
    // The default keeps the standard timeouts. The same object sets the limit for the elapsed time
    // below.
    ValidationData::Network::Timeouts timeouts = {};
  };
  // Each of these addresses is needed twice, in the certificate and in the text expected about it.
  const std::string unauthorized = pki.url("ocsp/unauthorized"), http500 = pki.url("status/500"),
                    slow = pki.url("slow/5/ocsp"), endless = pki.url("endless"), missingCRL = pki.url("status/404"),
                    notCRL = pki.url("root.cer"), toFTP = pki.url("redirect/ftp/issuing.crl"),
                    refused = closed.url("ocsp");
  // Status 6 is the OCSP code for an unauthorized request. Rows with libcurl's words give only a
  // fragment of them, as the full wording is not the collector's own. When OCSP and CRL both fail,
  // the text quotes the CRL failure because it came last. In the final row the second CRL address
  // works, and that success clears the two failures before it.
  const Case cases[] = {
      {"refused by the responder",
       {.ocsp = {unauthorized}},
       "The OCSP service at " + unauthorized + " answered with status 6."},
      {"HTTP error", {.ocsp = {http500}}, http500 + ": The server answered with an error (HTTP 500)."},
      {"slow responder cut off", {.ocsp = {slow}}, slow + ": ", "timed out", {.download = 1500ms, .ocsp = 1500ms}},
      {"endless body cut at the cap", {.ocsp = {endless}}, endless + ": The downloaded answer is larger than 32 MB."},
      {"answer about another certificate",
       {.ocsp = {otherCertificate.url("ocsp")}},
       "The OCSP answer from " + otherCertificate.url("ocsp") + " does not cover this certificate."},
      {"answer that is not OCSP", {.ocsp = {garbage.url()}}, garbage.url() + ": DER malformed"},
      {"nobody listening", {.ocsp = {refused}}, refused + ": ", "Couldn't connect"},
      {"CRL that is not a CRL", {.crl = {notCRL}}, "The revocation list from " + notCRL + " could not be read."},
      {"CRL redirected to another scheme", {.crl = {toFTP}}, toFTP + ": ", "\"ftp\" not supported"},
      {"the last failure is quoted",
       {.ocsp = {unauthorized}, .crl = {missingCRL}},
       missingCRL + ": The server answered with an error (HTTP 404)."},
      {"OCSP refused, CRL through a redirect within http",
       {.ocsp = {unauthorized}, .crl = {missingCRL, pki.url("redirect/http/issuing.crl")}},
       ""},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The addresses are part of the certificate, so each case issues a new one. The number also
    // makes the name in the expected text unique, starting with "Fault Case 1".
    const std::string name = "Fault Case " + std::to_string(++n);
    const X509Cert certificate = issue(pki, name, c.addresses);
    ValidationData data(ValidationData::Network::internet(c.timeouts), caPool(pki));
    const auto start = std::chrono::steady_clock::now();
    data.collect(certificate, "signer");
    // For the slow responder the bound is 1500 ms + 1 s = 2.5 s, well before the 5 in its path, so
    // a collector that waited for the full answer would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, c.timeouts.ocsp + 1s) << "no waiting beyond the timeout";
    if (c.detail.empty()) {
      EXPECT_THAT(data.missing(), IsEmpty());
      EXPECT_EQ(data.crls().size(), 2u) << "the signer's and the issuing CA's";
      continue;
    }
    // The text stops right after the quoted detail, without the closing bracket, so that it can
    // serve as a prefix when libcurl's words follow. The exact comparison adds the ending itself.
    const std::string text = "Revocation status could not be checked: no OCSP or revocation list server answered for "
                             "the signer certificate (" +
                             name + ") (" + c.detail;
    // ASSERT, because the checks below read element 0.
    ASSERT_EQ(data.missing().size(), 1u) << ::testing::PrintToString(data.missing());
    if (!c.curlText.empty()) {
      EXPECT_THAT(data.missing()[0], StartsWith(text));
      EXPECT_THAT(data.missing()[0], HasSubstr(c.curlText));
    } else
      EXPECT_EQ(data.missing()[0], text + ").");
  }

  const X509Cert noAddress = issue(pki, "No Address", {});
  // With no address at all nothing was tried, so the text must say that the certificate names none
  // instead of claiming that no server answered.
  ValidationData data(ValidationData::Network::internet(), caPool(pki));
  data.collect(noAddress, "signer");
  EXPECT_THAT(data.missing(), ElementsAre("Revocation status could not be checked: the signer certificate (No "
                                          "Address) names no OCSP or revocation list address."));
}

TEST(ValidationData, ChainFaultsBecomeTexts) {
  TestPKI &pki = TestPKI::shared();
  const std::string notFound = pki.url("status/404"), unrelated = pki.url("root.cer"), endless = pki.url("endless");
  struct Case {
    const char *name;
    std::vector<std::string> caIssuers;
    std::string chainText; // empty: the chain is complete
  };
  // The expected texts contain fixed case numbers, so the rows must keep their order: a row put in
  // the middle shifts the names of those after it. A failed download is quoted with its cause,
  // whereas an absent address and a download that brings some other certificate both read "was not
  // found".
  const Case cases[] = {
      {"no caIssuers address", {}, "the issuer of the signer certificate (Chain Case 1) was not found."},
      {"download fails",
       {notFound},
       "the issuer of the signer certificate (Chain Case 2) could not be downloaded (" + notFound +
           ": The server answered with an error (HTTP 404).)."},
      {"download holds another certificate",
       {unrelated},
       "the issuer of the signer certificate (Chain Case 3) was not found."},
      {"endless download",
       {endless},
       "the issuer of the signer certificate (Chain Case 4) could not be downloaded (" + endless +
           ": The downloaded answer is larger than 32 MB.)."},
      {"second address helps", {notFound, pki.url("issuing.cer")}, ""},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "Chain Case " + std::to_string(++n);
    const X509Cert certificate = issue(pki, name, {.caIssuers = c.caIssuers, .crl = {pki.url("issuing.crl")}});
    // The pool is empty here, so the issuer can come only from the addresses of the case.
    ValidationData data(ValidationData::Network::internet(), {});
    data.collect(certificate, "signer");
    if (c.chainText.empty()) {
      EXPECT_THAT(data.missing(), IsEmpty());
      // The certificate, the issuing CA from the second address, and the root, found through the
      // issuing CA's own address.
      EXPECT_EQ(data.certificates().size(), 3u);
      continue;
    }
    // One cause gives two texts: the chain stops, and without the issuer the revocation check
    // cannot be made either.
    EXPECT_THAT(data.missing(),
                ElementsAre("The certificate chain is incomplete: " + c.chainText,
                            "Revocation status could not be checked: the issuer of the signer certificate (" + name +
                                ") is missing."));
    EXPECT_THAT(data.certificates(), ElementsAre(certificate.der));
    // The certificate does name a CRL that the server provides, but a certificate whose issuer is
    // missing must leave no list behind.
    EXPECT_THAT(data.crls(), IsEmpty());
  }
}

// Two CAs that certify each other, one of them the leaf's issuer: the chain ends after eight issuer
// steps, and the output holds each certificate once.
TEST(ValidationData, CrossCertificationLoopEnds) {
  TempDir work;
  // The self-signed files only lend their names and keys for signing. The result is A's key
  // certified by B, B's key certified by A, and a leaf certified by A. Only these three reach the
  // collector, so there is no self-signed root at which the chain could end. The subjects with $n
  // are in double quotes because the shell has to expand it.
  const std::string script =
      "cd '" + work.path().string() +
      "' && for n in A B Leaf; do openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out $n.key && "
      "openssl req -new -key $n.key -subj \"/CN=Loop $n\" -out $n.csr || exit 1; done && "
      "openssl req -x509 -new -key A.key -subj '/CN=Loop A' -out A-self.pem && "
      "openssl req -x509 -new -key B.key -subj '/CN=Loop B' -out B-self.pem && "
      "openssl x509 -req -in A.csr -CA B-self.pem -CAkey B.key -outform DER -out A.cer && "
      "openssl x509 -req -in B.csr -CA A-self.pem -CAkey A.key -outform DER -out B.cer && "
      "openssl x509 -req -in Leaf.csr -CA A-self.pem -CAkey A.key -outform DER -out Leaf.cer";
  ASSERT_EQ(runProgram({"sh", "-c", script}, work / "log.txt"), 0) << readFile(work / "log.txt");
  const auto load = [&](const char *name) { return X509Cert(asBytes(readFile(work / name))); };
  const X509Cert leaf = load("Leaf.cer"), a = load("A.cer"), b = load("B.cer");

  ValidationData data(ValidationData::Network::internet(), {a, b});
  // The leaf and eight issuer steps make nine: Leaf, A, B, A, B, A, B, A, B. The last member is B,
  // which is why the text below names Loop B.
  EXPECT_EQ(data.chain(leaf, "signer").size(), 9u);
  data.collect(leaf, "signer");
  EXPECT_THAT(data.certificates(), ElementsAre(leaf.der, a.der, b.der));
  // back() on an empty vector is undefined, so the test stops here if nothing was reported. Only
  // the last text is compared.
  ASSERT_FALSE(data.missing().empty());
  EXPECT_EQ(data.missing().back(),
            "Revocation status could not be checked: the issuer of the signer certificate (Loop B) is missing.");
}

// A certificate whose issuer is its own subject but whose key did not sign it is no root: it is the
// last member of its chain like any other.
TEST(ValidationData, SelfIssuedButNotSelfSigned) {
  TempDir work;
  // Two keys share the name Odd Root. The request carries own.key but is signed with signing.key,
  // so in odd.cer issuer and subject agree while the certificate's own key does not verify its
  // signature.
  const std::string script =
      "cd '" + work.path().string() +
      "' && openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out signing.key && "
      "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out own.key && "
      "openssl req -x509 -new -key signing.key -subj '/CN=Odd Root' -out signing.pem && "
      "openssl req -new -key own.key -subj '/CN=Odd Root' -out own.csr && "
      "openssl x509 -req -in own.csr -CA signing.pem -CAkey signing.key -outform DER -out odd.cer";
  ASSERT_EQ(runProgram({"sh", "-c", script}, work / "log.txt"), 0) << readFile(work / "log.txt");
  const X509Cert odd(asBytes(readFile(work / "odd.cer")));
  // The precondition of the test: with different names the certificate would be an ordinary one
  // and the case would show nothing.
  ASSERT_EQ(odd.issuerRaw, odd.subjectRaw);

  // Neither the pool nor the certificate offers a way to the real signer. A root check by name
  // alone would report nothing here, whereas the correct result is an incomplete chain.
  ValidationData data(ValidationData::Network::internet(), {});
  data.collect(odd, "signer");
  EXPECT_THAT(
      data.missing(),
      ElementsAre(
          "The certificate chain is incomplete: the issuer of the signer certificate (Odd Root) was not found.",
          "Revocation status could not be checked: the issuer of the signer certificate (Odd Root) is missing."));
  EXPECT_THAT(data.certificates(), ElementsAre(odd.der));
}

TEST(ValidationDataNetwork, EndlessBodyStopsAtTheCap) {
  const TestPKI &pki = TestPKI::shared();
  // The body has no end, so download() must stop by itself once the cap is passed. The message
  // shows that the size was the cause, and the 10 s bound that the transfer was not left running.
  const auto start = std::chrono::steady_clock::now();
  try {
    ValidationData::Network::internet().download(pki.url("endless"));
    ADD_FAILURE() << "no error";
  } catch (const SigningError &error) {
    EXPECT_STREQ(error.what(), "The downloaded answer is larger than 32 MB.");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(ValidationDataNetwork, AddressesThatAreNotURLs) {
  // One address has no scheme and the other no host. For both, the error text is the address
  // itself, so the message shows what was given.
  for (const std::string address : {"not a url", "http://"}) {
    try {
      ValidationData::Network::internet().download(address);
      ADD_FAILURE() << "no error for " << address;
    } catch (const SigningError &error) {
      // `address` is a std::string, so this compares the characters and not two pointers.
      EXPECT_EQ(error.what(), address);
    }
  }
}

} // namespace
