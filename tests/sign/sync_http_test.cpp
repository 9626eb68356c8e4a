/*
 * Runs the blocking HTTP client against loopback servers: the shared test PKI server for files,
 * status codes and slow answers, and CannedServer objects for answers a test scripts itself. get()
 * builds the requests, and transportFailure() turns the URLError a request must throw into its
 * code for comparison. A status other than 200 surfaces as SigningError from send(), while
 * exchange() hands back the status and body for the caller to judge.
 */
#include "canned_server.h"
#include "common/errors.h"
#include "common/localized.h"
#include "common/sync_http.h"
#include "support/pki_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

HTTPRequest get(const std::string &url) {
  HTTPRequest request;
  request.url = url;
  request.timeout = 5s;
  return request;
}

// Other exception types are not caught and fail the calling test by themselves. When nothing is
// thrown, the failure is recorded here and `unknown` makes the caller's comparison fail too.
URLError::Code transportFailure(const HTTPRequest &request) {
  try {
    SyncHTTP::send(request);
  } catch (const URLError &error) {
    return error.code();
  }
  ADD_FAILURE() << "expected URLError for " << request.url;
  return URLError::Code::unknown;
}

TEST(SyncHTTP, DownloadsAFile) {
  const TestPKI &pki = TestPKI::shared();
  EXPECT_EQ(SyncHTTP::send(get(pki.url("root.cer"))), pki.der("root"));
  EXPECT_EQ(SyncHTTP::send(get(pki.url("chain.p7c"))), pki.bytes("chain.p7c"));
}

TEST(SyncHTTP, StatusOtherThan200) {
  const TestPKI &pki = TestPKI::shared();
  // 201 and 204 are successes in HTTP, yet send() must refuse them like 404 and 500.
  for (const int status : {404, 500, 201, 204}) {
    SCOPED_TRACE(status);
    try {
      SyncHTTP::send(get(pki.url("status/" + std::to_string(status))));
      ADD_FAILURE() << "expected SigningError";
    } catch (const SigningError &error) {
      EXPECT_EQ(std::string(error.what()), localizedFormat("core_cms_http_failed", {std::to_string(status)}));
      EXPECT_THAT(error.what(), HasSubstr(std::to_string(status)));
    }
  }
  const auto response = SyncHTTP::exchange(get(pki.url("status/503")));
  EXPECT_EQ(response.status, 503);
  EXPECT_EQ(std::string(response.data.begin(), response.data.end()), "test status\n");
}

TEST(SyncHTTP, PostsTheBodyWithTheGivenHeaders) {
  CannedServer server({200, Bytes{'o', 'k'}, {}});
  HTTPRequest request = get(server.url("submit"));
  request.method = "POST";
  request.headers = {{"Content-Type", "application/ocsp-request"}, {"Accept", "application/ocsp-response"}};
  request.body = Bytes(3000, 0x5A); // large enough that a client might ask for 100-continue
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SyncHTTP::send(request), (Bytes{'o', 'k'}));
  // Clients that ask for 100-continue commonly wait about a second for the interim answer, so
  // finishing within 900 ms shows that no such wait took place.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms) << "no 100-continue wait";
  const auto heads = server.heads();
  // ASSERT, because heads[0] would be out of range on an empty list.
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_THAT(heads[0], HasSubstr("POST /submit HTTP/1.1"));
  EXPECT_THAT(heads[0], HasSubstr("Content-Type: application/ocsp-request"));
  EXPECT_THAT(heads[0], HasSubstr("Accept: application/ocsp-response"));
  EXPECT_THAT(heads[0], HasSubstr("Content-Length: 3000"));
  EXPECT_THAT(heads[0], ::testing::Not(HasSubstr("Expect:")));
}

TEST(SyncHTTP, EmptyPost) {
  CannedServer server({200, Bytes{'x'}, {}});
  HTTPRequest request = get(server.url());
  request.method = "POST";
  EXPECT_EQ(SyncHTTP::send(request), Bytes{'x'});
  EXPECT_THAT(server.heads().at(0), HasSubstr("Content-Length: 0"));
}

TEST(SyncHTTP, FollowsRedirects) {
  const TestPKI &pki = TestPKI::shared();
  CannedServer redirect({302, {}, {{"Location", pki.url("issuing.cer")}}});
  EXPECT_EQ(SyncHTTP::send(get(redirect.url("ca.cer"))), pki.der("issuing"));
}

TEST(SyncHTTP, TransportFailures) {
  const ClosedPort closed;
  EXPECT_EQ(transportFailure(get(closed.url("x"))), URLError::Code::cannotConnectToHost);
  // A complete URL with a scheme other than http(s) is unsupportedURL; text without a scheme or
  // without a host is badURL.
  EXPECT_EQ(transportFailure(get("ftp://127.0.0.1/file")), URLError::Code::unsupportedURL);
  EXPECT_EQ(transportFailure(get("file:///etc/hostname")), URLError::Code::unsupportedURL);
  EXPECT_EQ(transportFailure(get("http://")), URLError::Code::badURL);
  EXPECT_EQ(transportFailure(get("not a url")), URLError::Code::badURL);

  // The relative Location leads back to the same server, whose one answer is the redirect again,
  // so the client has to stop by its own count.
  CannedServer loop({302, {}, {{"Location", "/again"}}});
  EXPECT_EQ(transportFailure(get(loop.url())), URLError::Code::tooManyRedirects);
  CannedServer toFile({302, {}, {{"Location", "file:///etc/hostname"}}});
  EXPECT_EQ(transportFailure(get(toFile.url())), URLError::Code::unsupportedURL) << "no redirect out of http(s)";
}

TEST(SyncHTTP, ResponseSizeLimit) {
  const TestPKI &pki = TestPKI::shared();
  HTTPRequest request = get(pki.url("root.cer"));
  request.maxResponseBytes = 100;
  EXPECT_EQ(transportFailure(request), URLError::Code::dataLengthExceedsMaximum);
  // The limit is inclusive: a body of exactly maxResponseBytes passes, and a larger one fails the
  // call instead of being cut short.
  request.maxResponseBytes = pki.der("root").size();
  EXPECT_EQ(SyncHTTP::send(request), pki.der("root")) << "exactly at the limit";
}

TEST(SyncHTTP, Timeout) {
  const TestPKI &pki = TestPKI::shared();
  HTTPRequest request = get(pki.url("slow/5/root.cer"));
  request.timeout = 1s;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(transportFailure(request), URLError::Code::timedOut);
  const auto waited = std::chrono::steady_clock::now() - start;
  // The lower bound shows that the call used up its 1 s timeout, with 100 ms of slack; the upper
  // one shows that it did not wait for the 5 s set by get().
  EXPECT_GE(waited, 900ms);
  EXPECT_LT(waited, 3s);
}

TEST(SyncHTTP, ConcurrentCallsDoNotInterfere) {
  const TestPKI &pki = TestPKI::shared();
  std::vector<std::future<Bytes>> calls;
  // Odd and even calls fetch different files, so an answer handed to the wrong call shows as wrong
  // bytes: i = 3 must get root, i = 4 issuing.
  for (int i = 0; i < 8; ++i)
    calls.push_back(std::async(std::launch::async,
                               [&pki, i] { return SyncHTTP::send(get(pki.url(i % 2 ? "root.cer" : "issuing.cer"))); }));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(calls[static_cast<std::size_t>(i)].get(), pki.der(i % 2 ? "root" : "issuing"));
}

} // namespace
