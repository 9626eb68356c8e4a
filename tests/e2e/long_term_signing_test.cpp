// PAdES at the long-term levels end to end: the built host over native messaging, a SoftHSM2 token as
// the card, the loopback PKI server for chains, OCSP, CRLs and time-stamps, with some of its services
// down. What comes back is read by qpdf, openssl and pdfsig.

#include "host_session.h"

#include "common/encoding.h"
#include "sign/ltv_judges.h"

#include "support/pki_fixture.h"
#include "support/softhsm_fixture.h"
#include "support/temp_dir.h"
#include "support/test_pdf.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using ::testing::AllOf;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

constexpr const char *kSigner = "Ayşe Yılmaz Test RSA";

// Tests sign through sign(), which checks what must hold for every signature whatever its level.
// The level, the reported gaps and the contents of the validation store are left to each test.
class LongTermSigning : public testing::Test {
protected:
  static void SetUpTestSuite() {
    TestPKI::shared();
    SoftHsmStore::shared();
  }
  // The list lies in the shared PKI's folder, so a leftover would keep services down for the next
  // test. Removing a file that was never written is no error.
  void TearDown() override { fs::remove(TestPKI::shared().file("down")); }

  // A host whose card is the RSA signer, with the loopback time-stamp service unless `tsa` is given.
  static HostSession::Options host(const std::string &tsa = "") {
    // No language is given, so no language file is written and LANGUAGE=en decides; the tests
    // compare English texts.
    return {.cardSerial = SoftHsmStore::shared().serial("Signer RSA"),
            .environment = {{"TESMER_PKCS11_LIB", SoftHsmStore::modulePath()},
                            {"TESMER_TSA_URLS", tsa.empty() ? TestPKI::shared().url("tsa") : tsa}}};
  }

  // The server's paths that answer 503 until the test ends.
  static void down(const std::vector<std::string> &paths) {
    // One path per line: the list {"ocsp", "root.crl"} becomes "ocsp\nroot.crl\n".
    std::string lines;
    for (const auto &path : paths) lines += path + "\n";
    writeFile(TestPKI::shared().file("down"), lines);
  }

  // The host's answer, the signed document decoded from it, and the same bytes on disk for the
  // tools that read a file.
  struct Signed {
    json::object reply;
    Bytes pdf;
    fs::path file;
  };
  // Signs `pdf` in one request and holds the result against outside judges: qpdf must find no
  // problems and pdfsig must call a signature valid. A signature is added as an incremental
  // update, so the input must return unchanged as the start of the output; a changed byte there
  // would break any earlier signature.
  Signed sign(HostSession &session, BytesView pdf, const std::string &level, bool timestamp = true) {
    const auto reply = session.exchange({{"cmd", "sign"},
                                         {"format", "PADES"},
                                         {"pin", "1234"},
                                         {"level", level},
                                         {"timestamp", timestamp},
                                         {"data_base64", base64Encode(pdf)}});
    EXPECT_EQ(reply.at("ok"), true) << json::serialize(reply);
    Bytes out = base64Decode(std::string(reply.at("signed_base64").as_string())).value_or(Bytes());
    EXPECT_TRUE(std::equal(pdf.begin(), pdf.end(), out.begin(), out.begin() + static_cast<long>(pdf.size())))
        << "the earlier revisions are kept byte for byte";
    // The counter gives signed1.pdf, signed2.pdf and so on, so a test that signs twice can still
    // read its first file.
    const auto file = writeFile(dir_ / ("signed" + std::to_string(++count_) + ".pdf"), asText(out));
    EXPECT_EQ(LtvJudges::qpdfProblems(file), "");
    EXPECT_THAT(LtvJudges::pdfsig(file), HasSubstr("Signature is Valid."));
    return {reply, std::move(out), file};
  }

  // The key must be present, as at() throws otherwise. Replies to requests without a long-term
  // level lack it, so callers check for that first.
  static std::vector<std::string> missing(const json::object &reply) {
    std::vector<std::string> out;
    for (const auto &item : reply.at("long_term_missing").as_array()) out.emplace_back(item.as_string());
    return out;
  }

  // How many of `items` are the test PKI certificate `stem`.
  static long copies(const std::vector<Bytes> &items, const char *stem) {
    // Compares the whole DER encoding, so a different certificate with the same subject does not
    // count.
    return std::count(items.begin(), items.end(), TestPKI::shared().der(stem));
  }

  SoftHsmCopy tokens_;
  TempDir dir_;
  int count_ = 0;
};

// The level name is accepted in either case ("lt", "LTA"), while "B-LT" and an empty level give a
// plain signature whose reply has neither long-term key. LT without a time stamp is reported as
// B-B with one reason, yet its validation data is still stored.
TEST_F(LongTermSigning, ServicesUpGiveTheLevelAskedFor) {
  const std::string text = makePdf();
  const BytesView pdf = asBytes(text);
  struct Case {
    const char *level;
    bool timestamp;
    const char *expected; // null: no long-term keys
    std::vector<std::string> missing;
  } cases[] = {
      {"lt", true, "PAdES-B-LT", {}},
      {"LTA", true, "PAdES-B-LTA", {}},
      {"LT", false, "PAdES-B-B", {"The signature has no time stamp, so it cannot be validated in the long term."}},
      {"B-LT", true, nullptr, {}},
      {"", true, nullptr, {}},
  };
  // One host serves all the cases, so nothing of an earlier request may show in a later reply.
  HostSession session(host());
  for (const auto &c : cases) {
    SCOPED_TRACE(c.level);
    const auto result = sign(session, pdf, c.level, c.timestamp);
    if (!c.expected) {
      EXPECT_FALSE(result.reply.contains("level"));
      EXPECT_FALSE(result.reply.contains("long_term_missing"));
      continue;
    }
    EXPECT_EQ(result.reply.at("level"), c.expected);
    EXPECT_EQ(missing(result.reply), c.missing);

    const auto dss = LtvJudges::readDss(result.file);
    const auto certs = dss.items(dss.lists.certs);
    // The signer's chain, the time-stamp unit's and the OCSP responder's certificate, each once.
    EXPECT_THAT(certs, SizeIs(c.timestamp ? 5 : 4));
    // With a time stamp the five are signer-rsa, issuing, root, ocsp and tsa. Without one, tsa
    // drops out and four remain. The size check above together with one copy of each leaves no
    // room for a stray certificate.
    for (const char *stem : {"signer-rsa", "issuing", "root", "ocsp"}) EXPECT_EQ(copies(certs, stem), 1) << stem;
    EXPECT_EQ(copies(certs, "tsa"), c.timestamp ? 1 : 0);
    // OCSP for the signer and the time-stamp unit; the issuing CA names only a CRL.
    std::vector<std::string> covered;
    // Each response is asked about both certificates, and matches are collected in stored order.
    // The comparison below therefore also fails on a duplicate or when the time-stamp unit comes
    // before the signer.
    for (const auto &response : dss.items(dss.lists.ocsps))
      for (const char *stem : {"signer-rsa", "tsa"})
        if (LtvJudges::ocspStatus(response, stem) == "good") covered.push_back(stem);
    const std::vector<std::string> expected =
        c.timestamp ? std::vector<std::string>{"signer-rsa", "tsa"} : std::vector<std::string>{"signer-rsa"};
    EXPECT_EQ(covered, expected);
    // The root's list covers the issuing CA. The issuing CA's own list must be absent, because
    // OCSP already answered for the certificates it issued.
    EXPECT_THAT(dss.items(dss.lists.crls), ElementsAre(TestPKI::shared().bytes("root.crl")));
    EXPECT_TRUE(LtvJudges::crlVerifies(dss.items(dss.lists.crls).at(0)));
    // Validation entries are keyed by the SHA-1 of a signature's contents, and index 0 is the
    // card's signature. At LTA the document time stamp is a second signature in the file but gets
    // no entry of its own.
    EXPECT_THAT(dss.vri, SizeIs(1));
    EXPECT_TRUE(dss.vri.contains(LtvJudges::contentsSha1(result.pdf, 0)));

    if (std::string_view(c.expected) == "PAdES-B-LTA") {
      EXPECT_EQ(LtvJudges::documentTimestampProblems(result.pdf), "");
      EXPECT_THAT(LtvJudges::pdfsig(result.file), HasSubstr("Signature #2:\n  - Signature Field Name: DocTimeStamp1"));
    }
  }
}

// With only OCSP down, two CRLs replace it: the issuing CA's for the signer and the time-stamp
// unit, and the root's for the issuing CA, so the level stays B-LT. With the CRLs down as well, it
// falls to B-T and four gaps are reported. The issuing CA appears twice among them, once for the
// signer's chain and once for the time stamp's.
TEST_F(LongTermSigning, RevocationComesFromWhicheverServiceAnswers) {
  const std::string text = makePdf();
  const std::string unchecked = "Revocation status could not be checked: no OCSP or revocation list server answered";
  struct Case {
    const char *name;
    std::vector<std::string> down;
    const char *level;
    std::size_t ocsps, crls;
    std::vector<std::string> missingStarts; // in order
  } cases[] = {
      {"OCSP down, CRLs up", {"ocsp"}, "PAdES-B-LT", 0, 2, {}},
      {"OCSP and CRLs down",
       {"ocsp", "issuing.crl", "root.crl"},
       "PAdES-B-T",
       0,
       0,
       {unchecked + " for the signer certificate (" + kSigner + ")",
        unchecked + " for the signer certificate (Test Issuing CA)",
        unchecked + " for the time stamp certificate (Test TSA)",
        unchecked + " for the time stamp certificate (Test Issuing CA)"}},
  };
  HostSession session(host());
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Written before the request but with the host already running, so the same process meets a
    // different set of services in each case.
    down(c.down);
    const auto result = sign(session, asBytes(text), "LT");
    EXPECT_EQ(result.reply.at("level"), c.level);
    const auto texts = missing(result.reply);
    // Stops the test on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(texts.size(), c.missingStarts.size()) << json::serialize(result.reply);
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_THAT(texts[i], StartsWith(c.missingStarts[i]));
    const auto dss = LtvJudges::readDss(result.file);
    EXPECT_THAT(dss.lists.ocsps, SizeIs(c.ocsps));
    EXPECT_THAT(dss.lists.crls, SizeIs(c.crls));
    for (const auto &crl : dss.items(dss.lists.crls)) EXPECT_TRUE(LtvJudges::crlVerifies(crl));
    // Holds for B-T too: the certificates are stored even when no revocation data could be had.
    EXPECT_EQ(copies(dss.items(dss.lists.certs), "signer-rsa"), 1);
  }
}

// Revokes the RSA signer at the OCSP responder for the guard's lifetime.
class RevokedSigner {
public:
  // The index must be read before openssl rewrites it. index_ is declared before saved_, so the
  // path is ready when the file is read.
  RevokedSigner() : index_(TestPKI::shared().file("issuing.index")), saved_(readFile(index_)) {
    const TestPKI &pki = TestPKI::shared();
    // The folder is handed to the shell as $0 instead of being pasted into the script, so spaces
    // or quotes in its path need no escaping.
    EXPECT_EQ(
        runProgram({"sh", "-c", "cd \"$0\" && openssl ca -batch -config ca.cnf -name issuing -revoke signer-rsa.pem",
                    pki.dir().string()},
                   pki.file("revoke.log")),
        0)
        << readFile(pki.file("revoke.log"));
  }
  // The PKI is shared by the whole suite, so the signer must be good again for the tests that
  // follow.
  ~RevokedSigner() { writeFile(index_, saved_); }

private:
  fs::path index_;
  std::string saved_;
};

// Revocation does not stop the signing: sign() still expects ok and a valid signature. It holds
// the level at B-T, and the reply explains both the revocation and why the added document time
// stamp does not raise the level.
TEST_F(LongTermSigning, ARevokedSignerIsNamedAndKeepsTheLevelDown) {
  const std::string text = makePdf();
  // Declared before the session, so the signer is revoked before the host starts and restored only
  // after the session is destroyed.
  RevokedSigner revoked;
  HostSession session(host());
  const auto result = sign(session, asBytes(text), "LTA");
  EXPECT_EQ(result.reply.at("level"), "PAdES-B-T");
  EXPECT_THAT(missing(result.reply),
              ElementsAre(std::string("Warning: the signer certificate (") + kSigner +
                              ") has been revoked (according to its OCSP service).",
                          "A document time stamp was added, but the validation data is incomplete, so the signature "
                          "level stays B-T."));
  const auto dss = LtvJudges::readDss(result.file);
  std::vector<std::string> statuses;
  for (const auto &response : dss.items(dss.lists.ocsps))
    statuses.push_back(LtvJudges::ocspStatus(response, "signer-rsa"));
  // One match is enough, as the store may also hold responses about other certificates, which do
  // not say "revoked" for the signer.
  EXPECT_THAT(statuses, testing::Contains("revoked"));
  EXPECT_EQ(LtvJudges::documentTimestampProblems(result.pdf), "");
}

TEST_F(LongTermSigning, ATimeStampServiceThatIsDownLeavesTheSignatureWithoutLongTermData) {
  const std::string text = makePdf();
  // The host is given only this time-stamp address, so it has no other service to turn to.
  HostSession session(host(TestPKI::shared().url("status/503")));
  const auto result = sign(session, asBytes(text), "LTA");
  EXPECT_EQ(result.reply.at("level"), "PAdES-B-B");
  // Only the start is compared, since the text after the colon gives the cause.
  EXPECT_THAT(
      missing(result.reply),
      ElementsAre(StartsWith("The signature was created, but the long-term validation data could not be added: ")));
  EXPECT_FALSE(LtvJudges::readDss(result.file).ref) << "the signed file as it was before the long-term step";
}

TEST_F(LongTermSigning, ASecondLongTermSignatureExtendsTheSameStore) {
  const std::string text = makePdf();
  HostSession session(host());
  const auto first = sign(session, asBytes(text), "LT");
  // The first result is the input here, so sign() also checks that the first signature's bytes are
  // left untouched.
  const auto second = sign(session, first.pdf, "LT");
  EXPECT_EQ(second.reply.at("level"), "PAdES-B-LT");
  const auto before = LtvJudges::readDss(first.file), after = LtvJudges::readDss(second.file);
  // Without this, two files that both lack a store would pass the comparison below.
  ASSERT_TRUE(before.ref);
  EXPECT_EQ(after.ref, before.ref) << "the store keeps its object number";
  for (const auto &[old, now] :
       {std::pair{&before.lists.certs, &after.lists.certs}, std::pair{&before.lists.ocsps, &after.lists.ocsps},
        std::pair{&before.lists.crls, &after.lists.crls}}) {
    // The size check also keeps std::equal within the new list. Old references must stay first and
    // in order: [a, b] may become [a, b, c], but not [c, a, b].
    ASSERT_GT(now->size(), old->size());
    EXPECT_TRUE(std::equal(old->begin(), old->end(), now->begin())) << "new streams are appended";
  }
  // One entry per signature. The first signature's entry must survive the update, and the second
  // must be added beside it.
  EXPECT_THAT(after.vri, SizeIs(2));
  EXPECT_TRUE(after.vri.contains(LtvJudges::contentsSha1(second.pdf, 0)));
  EXPECT_TRUE(after.vri.contains(LtvJudges::contentsSha1(second.pdf, 1)));
}

} // namespace
