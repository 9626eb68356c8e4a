/*
 * Checks the RFC 3161 time-stamp client at three levels: the request bytes and the walk through a
 * token, single services played by the shared PKI server or a CannedServer, and the list of
 * services taken from an environment variable. kDigest is the imprint throughout, so a token is
 * right when tstImprint() reads that digest back from it. Failures are followed from the exception
 * type and message to the text that reason() gives. The PKI server keeps one request log for all
 * tests, so those that look at it clear it first.
 */
#include "asn1/der.h"
#include "asn1/oids.h"
#include "canned_server.h"
#include "common/digest.h"
#include "common/encoding.h"
#include "common/errors.h"
#include "common/localized.h"
#include "common/sync_http.h"
#include "sign/timestamp_client.h"
#include "support/pki_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const Bytes kDigest = sha256(asBytes("signature value"));

// The message of the error `call` throws, with its type checked.
template <typename Error, typename Call> std::string errorText(Call call) {
  // The wanted type is listed first, so it is taken before the general handler. Any other
  // std::exception is reported with its text, and the empty string returned then makes the
  // caller's comparison fail as well.
  try {
    call();
  } catch (const Error &error) {
    return error.what();
  } catch (const std::exception &other) {
    ADD_FAILURE() << "unexpected error type: " << other.what();
    return "";
  }
  ADD_FAILURE() << "no error";
  return "";
}

// The exit status of openssl, 0 when the token verifies. `-token_in` says that the file holds a
// bare token and not a whole response. The root is the trust anchor; the issuing CA is given only
// to build the path to it.
int opensslVerifyToken(BytesView token, BytesView digest) {
  const TestPKI &pki = TestPKI::shared();
  TempDir work;
  writeFile(work / "token.der", asText(token));
  return runProgram({"openssl", "ts", "-verify", "-digest", hexLower(digest), "-token_in", "-in",
                     (work / "token.der").string(), "-CAfile", pki.file("root.pem").string(), "-untrusted",
                     pki.file("issuing.pem").string()},
                    work / "log.txt");
}

TEST(TimestampRequest, BodyIsFixedAndMatchesOpenSSL) {
  const Bytes body = TimestampClient::requestBody(kDigest);
  // The 59 bytes are a two-byte SEQUENCE header and 0x39 = 57 bytes of content: 3 for the version
  // INTEGER 1, 51 for the SHA-256 imprint and 3 for the closing BOOLEAN TRUE, which is certReq.
  ASSERT_EQ(body.size(), 59u);
  EXPECT_EQ(Bytes(body.begin(), body.begin() + 5), (Bytes{0x30, 0x39, 0x02, 0x01, 0x01}));
  EXPECT_EQ(Bytes(body.end() - 3, body.end()), (Bytes{0x01, 0x01, 0xFF}));
  EXPECT_EQ(TimestampClient::requestBody(kDigest), body) << "no nonce";

  TempDir work;
  // `-cert` sets certReq and `-no_nonce` leaves out the random field, so openssl writes the same
  // fields and the two requests can be compared byte for byte.
  ASSERT_EQ(runProgram({"openssl", "ts", "-query", "-digest", hexLower(kDigest), "-sha256", "-cert", "-no_nonce",
                        "-out", (work / "q.tsq").string()},
                       work / "log.txt"),
            0);
  EXPECT_EQ(hexLower(body), hexLower(asBytes(readFile(work / "q.tsq"))));
}

TEST(TimestampServices, ConfigurationFromTheEnvironment) {
  struct Case {
    const char *value; // nullptr: unset
    std::vector<std::string> urls;
  };
  const std::vector<std::string> defaults(std::begin(TimestampClient::kDefaultServices),
                                          std::end(TimestampClient::kDefaultServices));
  const Case cases[] = {
      {"http://a/tsa", {"http://a/tsa"}},
      {"http://a/, http://b/ http://c/\thttp://d/,http://e/",
       {"http://a/", "http://b/", "http://c/", "http://d/", "http://e/"}},
      {" ,, http://a/ , ", {"http://a/"}},
      {"", defaults},
      {" , ", defaults},
      {nullptr, defaults},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    // For the nullptr case the variable is first set to an empty string and then removed, so that
    // unset is tested apart from empty.
    ScopedEnvironment variable(TimestampClient::kServicesVariable, c.value ? c.value : "");
    if (!c.value) unsetenv(TimestampClient::kServicesVariable);
    EXPECT_EQ(TimestampClient::urls(), c.urls);
  }
  EXPECT_EQ(defaults.size(), 2u);
  for (const auto &url : defaults) EXPECT_TRUE(url.starts_with("http://")) << url;
}

TEST(TimestampRequest, GrantedTokenFromTheLoopbackService) {
  TestPKI &pki = TestPKI::shared();
  // The log may hold requests of earlier tests, which would break the count of one below.
  pki.clearRequests();
  const Bytes token = TimestampClient::request(kDigest, pki.url("tsa"));
  // The token is judged twice, by the client's own reader and by openssl, so a mistake shared by
  // request() and tstImprint() would still show.
  EXPECT_EQ(TimestampClient::tstImprint(DER::parse(token)), kDigest);
  EXPECT_EQ(opensslVerifyToken(token, kDigest), 0);
  // The content of the outer SEQUENCE starts with the content type. Finding signedData there shows
  // that request() returned the whole ContentInfo and not just the TSTInfo inside it.
  const auto contentInfo = DER::parseAll(DER::parse(token).content());
  EXPECT_EQ(contentInfo[0].oidString(), OID::signedData) << "the complete TimeStampToken";

  const auto requests = pki.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/tsa");
  EXPECT_EQ(requests[0].contentType, "application/timestamp-query");
  EXPECT_EQ(requests[0].body, TimestampClient::requestBody(kDigest));
}

TEST(TimestampRequest, GrantedWithModificationsIsAccepted) {
  const TestPKI &pki = TestPKI::shared();
  // A response may grant the stamp with a status that reports modifications; the token that comes
  // with it counts like any other.
  const Bytes token = TimestampClient::request(kDigest, pki.url("tsa/mods"));
  EXPECT_EQ(TimestampClient::tstImprint(DER::parse(token)), kDigest);
}

TEST(TimestampRequest, ServiceFailures) {
  const TestPKI &pki = TestPKI::shared();
  struct Case {
    const char *name;
    std::string url;
    std::string message;
    std::string reason;
  };
  // The refusal text carries either the status number or the word `imprint`, the latter when the
  // token covers another digest. All three failures give the same reason, since the service did
  // answer but gave nothing usable.
  const Case cases[] = {
      {"rejection status 2", pki.url("tsa/reject"), localizedFormat("core_cms_tsa_refused", {"2"}),
       localizedFormat("core_tsa_reason_refused")},
      {"wrong imprint", pki.url("tsa/imprint"), localizedFormat("core_cms_tsa_refused", {"imprint"}),
       localizedFormat("core_tsa_reason_refused")},
      {"HTTP 500", pki.url("status/500"), localizedFormat("core_cms_http_failed", {"500"}),
       localizedFormat("core_tsa_reason_refused")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    try {
      TimestampClient::request(kDigest, c.url);
      ADD_FAILURE() << "expected SigningError";
    } catch (const SigningError &error) {
      EXPECT_EQ(std::string(error.what()), c.message);
      EXPECT_EQ(TimestampClient::reason(error), c.reason);
    }
  }
  // The expected messages above come from the same localizedFormat() as the real ones, so a text
  // that lost its placeholder would go unnoticed there. These lines show that the argument really
  // appears in it.
  EXPECT_THAT(localizedFormat("core_cms_tsa_refused", {"2"}), HasSubstr("2"));
  EXPECT_THAT(localizedFormat("core_cms_tsa_refused", {"imprint"}), HasSubstr("imprint"));

  // An unreadable body raises DERError and not SigningError, so it needs its own handler, yet its
  // reason is the same refusal.
  try {
    TimestampClient::request(kDigest, pki.url("tsa/garbage"));
    ADD_FAILURE() << "expected DERError";
  } catch (const DER::DERError &error) {
    EXPECT_EQ(TimestampClient::reason(error), localizedFormat("core_tsa_reason_refused"));
  }
}

TEST(TimestampRequest, AnswersThatAreNotTokens) {
  struct Case {
    const char *name;
    Bytes response;
    std::string argument; // refusal argument; empty: DER::DERError
  };
  // A status info that holds only status 0, granted.
  const Bytes granted = DER::sequence({DER::integer(0)});
  // `?` stands for a status that is absent or is no readable INTEGER; nine bytes are more than a
  // 64-bit number holds. A readable status is quoted as a number, even 0 when the token is absent,
  // and 4 is refused although an element stands in the token's place. Broken structure is a
  // DERError. The last row is the first one plus a single byte, so leftover bytes have to be
  // noticed before the absent status is reported.
  const Case cases[] = {
      {"empty response", Bytes{0x30, 0x00}, "?"},
      {"empty status info", DER::sequence({Bytes{0x30, 0x00}}), ""},
      {"status not an INTEGER", DER::sequence({DER::sequence({Bytes{0x0A, 0x01, 0x00}})}), "?"},
      {"status of nine bytes", DER::sequence({DER::sequence({DER::tlv(0x02, Bytes(9, 0x01))})}), "?"},
      {"granted without token", DER::sequence({granted}), "0"},
      {"waiting", DER::sequence({DER::sequence({DER::integer(3)})}), "3"},
      {"revocation warning with a token", DER::sequence({DER::sequence({DER::integer(4)}), Bytes{0x30, 0x00}}), "4"},
      {"granted with an unreadable token", DER::sequence({granted, Bytes{0x30, 0x00}}), ""},
      {"trailing bytes after the response", Bytes{0x30, 0x00, 0x00}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CannedServer server({200, c.response, {}});
    if (c.argument.empty()) {
      EXPECT_THROW(TimestampClient::request(kDigest, server.url("tsa")), DER::DERError);
    } else {
      EXPECT_EQ(errorText<SigningError>([&] { TimestampClient::request(kDigest, server.url("tsa")); }),
                localizedFormat("core_cms_tsa_refused", {c.argument}));
    }
  }
}

TEST(TimestampRequest, FallsThroughToTheNextService) {
  TestPKI &pki = TestPKI::shared();
  // The first service fails with HTTP 500 and the second one grants a token. The failure must not
  // leave request() while another service is left to ask.
  ScopedEnvironment tsa(TimestampClient::kServicesVariable, pki.url("status/500") + " " + pki.url("tsa"));
  pki.clearRequests();
  const Bytes token = TimestampClient::request(kDigest);
  EXPECT_EQ(TimestampClient::tstImprint(DER::parse(token)), kDigest);
  std::vector<std::string> paths;
  for (const auto &r : pki.requests()) paths.push_back(r.path);
  // ElementsAre checks the order as well, and that the failing service was asked once and not
  // retried.
  EXPECT_THAT(paths, ElementsAre("/status/500", "/tsa"));
}

TEST(TimestampRequest, StopsAtTheFirstToken) {
  TestPKI &pki = TestPKI::shared();
  ScopedEnvironment tsa(TimestampClient::kServicesVariable, pki.url("tsa") + "," + pki.url("status/500"));
  pki.clearRequests();
  TimestampClient::request(kDigest);
  // The second address would fail, and request() could hide that failure, so the test counts
  // requests: one means that the second service was not asked at all.
  EXPECT_EQ(pki.requests().size(), 1u);
}

TEST(TimestampRequest, ReportsTheLastFailure) {
  const TestPKI &pki = TestPKI::shared();
  const ClosedPort port;
  // The two lists end in different failures, a closed port and a refusal by the service. The
  // exception that leaves request() must be that of the last service, with its type intact,
  // because reason() chooses its text by type.
  const std::string closed = port.url("tsa");
  {
    ScopedEnvironment tsa(TimestampClient::kServicesVariable, pki.url("status/500") + "," + closed);
    try {
      TimestampClient::request(kDigest);
      ADD_FAILURE() << "expected URLError";
    } catch (const URLError &error) {
      EXPECT_EQ(error.code(), URLError::Code::cannotConnectToHost);
      // The machine is online: the service's host refused the connection, so it did not answer.
      EXPECT_EQ(TimestampClient::reason(error), localizedFormat("core_tsa_reason_no_answer"));
    }
  }
  {
    ScopedEnvironment tsa(TimestampClient::kServicesVariable, closed + "," + pki.url("tsa/reject"));
    EXPECT_EQ(errorText<SigningError>([] { TimestampClient::request(kDigest); }),
              localizedFormat("core_cms_tsa_refused", {"2"}));
  }
}

TEST(TimestampRequest, ServiceThatDoesNotAnswerInTime) {
  const TestPKI &pki = TestPKI::shared();
  // No timeout is passed in, so this measures the client's own limit. The bounds of 9.5 s and 14 s
  // fit a limit near ten seconds and stay below the 15 in the path.
  const auto start = std::chrono::steady_clock::now();
  try {
    TimestampClient::request(kDigest, pki.url("slow/15/tsa"));
    ADD_FAILURE() << "expected a timeout";
  } catch (const URLError &error) {
    EXPECT_EQ(error.code(), URLError::Code::timedOut);
    EXPECT_EQ(TimestampClient::reason(error), localizedFormat("core_tsa_reason_no_answer"));
  }
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(9500));
  EXPECT_LT(waited, std::chrono::seconds(14));
}

TEST(TimestampReason, ErrorToText) {
  const std::string offline = localizedFormat("core_tsa_reason_offline");
  const std::string noAnswer = localizedFormat("core_tsa_reason_no_answer");
  const std::string refused = localizedFormat("core_tsa_reason_refused");
  // If two of these texts were equal, the table below could not tell the branches of reason()
  // apart.
  EXPECT_NE(offline, noAnswer);
  EXPECT_NE(noAnswer, refused);
  struct Case {
    URLError::Code code;
    // A reference to one of the strings above, which outlive the table.
    const std::string &text;
  };
  // Codes for a lost or absent connection and for a failed name lookup count as offline. The
  // others listed give the no-answer text, even badURL and the size limit, where the service
  // itself may be running.
  const Case cases[] = {
      {URLError::Code::notConnectedToInternet, offline},
      {URLError::Code::networkConnectionLost, offline},
      {URLError::Code::cannotFindHost, offline},
      {URLError::Code::dnsLookupFailed, offline},
      {URLError::Code::cannotConnectToHost, noAnswer},
      {URLError::Code::timedOut, noAnswer},
      {URLError::Code::badURL, noAnswer},
      {URLError::Code::secureConnectionFailed, noAnswer},
      {URLError::Code::badServerResponse, noAnswer},
      {URLError::Code::dataLengthExceedsMaximum, noAnswer},
      {URLError::Code::unknown, noAnswer},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    EXPECT_EQ(TimestampClient::reason(URLError(c.code, "detail")), c.text);
  }
  // SigningError and DERError mean that an answer came and was turned down. Exceptions of other
  // types, here a plain runtime_error and a CardError, fall back to the no-answer text.
  EXPECT_EQ(TimestampClient::reason(SigningError("anything")), refused);
  EXPECT_EQ(TimestampClient::reason(DER::DERError()), refused);
  EXPECT_EQ(TimestampClient::reason(std::runtime_error("other")), noAnswer);
  EXPECT_EQ(TimestampClient::reason(CardError("card")), noAnswer);
}

TEST(TimestampImprint, TokenWalk) {
  // A messageImprint is the algorithm identifier followed by the digest as an OCTET STRING (tag
  // 0x04).
  const Bytes imprint = DER::sequence({DER::sequence({DER::oid(OID::sha256), DER::null}), DER::tlv(0x04, kDigest)});
  // Version, policy, imprint and serial number. The time that a real TSTInfo carries next is left
  // out; the walk needs only the imprint, so the well-formed case still parses.
  const auto tstInfo = [&](const Bytes &messageImprint) {
    return DER::sequence({DER::integer(1), DER::oid("1.2.3.4"), messageImprint, DER::integer(7)});
  };
  // The TSTInfo travels as DER inside an OCTET STRING inside an explicit [0]. `type` lets a case
  // name a wrong content type around sound content.
  const auto encapsulated = [](const Bytes &info, std::string_view type = OID::tstInfo) {
    return DER::sequence({DER::oid(type), DER::tlv(0xA0, DER::tlv(0x04, info))});
  };
  const Bytes signerInfos = DER::set(std::vector<Bytes>{});
  // Appends an empty signerInfos as the last field, so the cases list only what stands before it.
  // The vector is taken by value, so the push does not touch the caller's.
  const auto token = [&](std::vector<Bytes> signedDataFields) {
    signedDataFields.push_back(signerInfos);
    return DER::sequence({DER::oid(OID::signedData), DER::tlv(0xA0, DER::sequence(signedDataFields))});
  };
  const Bytes digestAlgorithms = DER::set({DER::sequence({DER::oid(OID::sha256)})});
  struct Case {
    const char *name;
    Bytes token;
    bool parses;
  };
  // The failing cases break the nesting at different depths, from the outer ContentInfo down to
  // hashedMessage. The one without signerInfos is written out in full because token() would add
  // them. The second case puts an empty certificates field before signerInfos, which the walk has
  // to step over.
  const Case cases[] = {
      {"well formed", token({DER::integer(3), digestAlgorithms, encapsulated(tstInfo(imprint))}), true},
      {"with certificates",
       token({DER::integer(3), digestAlgorithms, encapsulated(tstInfo(imprint)), Bytes{0xA0, 0x00}}), true},
      {"digestAlgorithms that is not a SET",
       token({DER::integer(3), DER::sequence({DER::oid(OID::sha256)}), encapsulated(tstInfo(imprint))}), false},
      {"no version before the content info", token({digestAlgorithms, encapsulated(tstInfo(imprint))}), false},
      {"no TSTInfo content", token({DER::integer(3), digestAlgorithms, encapsulated(tstInfo(imprint), OID::data)}),
       false},
      {"content info without eContent",
       token({DER::integer(3), digestAlgorithms, DER::sequence({DER::oid(OID::tstInfo)})}), false},
      {"empty eContent wrapper",
       token({DER::integer(3), digestAlgorithms, DER::sequence({DER::oid(OID::tstInfo), Bytes{0xA0, 0x00}})}), false},
      {"TSTInfo with two fields",
       token({DER::integer(3), digestAlgorithms, encapsulated(DER::sequence({DER::integer(1), DER::oid("1.2.3")}))}),
       false},
      {"imprint with one element",
       token({DER::integer(3), digestAlgorithms, encapsulated(tstInfo(DER::sequence({DER::integer(1)})))}), false},
      {"hashedMessage that is not an OCTET STRING",
       token({DER::integer(3), digestAlgorithms,
              encapsulated(tstInfo(DER::sequence({DER::sequence({DER::oid(OID::sha256)}), DER::integer(1)})))}),
       false},
      {"no signerInfos",
       DER::sequence({DER::oid(OID::signedData), DER::tlv(0xA0, DER::sequence({DER::integer(3), digestAlgorithms,
                                                                               encapsulated(tstInfo(imprint))}))}),
       false},
      {"ContentInfo with one element", DER::sequence({DER::oid(OID::signedData)}), false},
      {"empty [0] wrapper", DER::sequence({DER::oid(OID::signedData), Bytes{0xA0, 0x00}}), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.parses) {
      EXPECT_EQ(TimestampClient::tstImprint(DER::parse(c.token)), kDigest);
    } else {
      // These tokens are well-formed DER with the wrong structure, so the error is expected from
      // the walk and not from the parser.
      EXPECT_THROW(TimestampClient::tstImprint(DER::parse(c.token)), DER::DERError);
    }
  }
}

} // namespace
