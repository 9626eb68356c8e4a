/*
 * Covers the reply side of the local HTTP server and its loopback rule. Response heads are
 * compared byte for byte, socket addresses are turned into text and a loopback flag, and respond()
 * is checked for using that flag before it runs the handler. No socket is opened: addresses and
 * requests are built by hand.
 */
#include "service/peer_address.h"
#include "service/respond.h"
#include "service/response_head.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/un.h>

#include <cstring>
#include <stdexcept>

namespace {

using LocalHTTP::Request;
using LocalHTTP::Response;

TEST(HTTPResponse, HeadCarriesHeadersInOrderThenLengthAndClose) {
  // Content-Length comes from the size of the body, 5 for Bytes(5), and is written even when it is
  // 0. CR, LF and NUL in header names and values each become one space, so "x\r\nSet-Cookie" turns
  // into "x  Set-Cookie" with two spaces and stays a single header line.
  const struct {
    const char *name;
    Response response;
    std::string head;
  } cases[] = {
      {"ok with headers",
       {200, {{"Content-Type", "application/json"}, {"Vary", "Origin"}}, Bytes(5)},
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nVary: Origin\r\nContent-Length: 5\r\nConnection: "
       "close\r\n\r\n"},
      {"no content", {204, {}, {}}, "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
      {"unlisted status", {299, {}, {}}, "HTTP/1.1 299 Status\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
      {"line breaks in a header cannot add one",
       {200, {{"Access-Control-Allow-Origin", "moz-extension://x\r\nSet-Cookie: a=b"}}, {}},
       "HTTP/1.1 200 OK\r\nAccess-Control-Allow-Origin: moz-extension://x  Set-Cookie: a=b\r\nContent-Length: "
       "0\r\nConnection: close\r\n\r\n"},
      {"bare LF and NUL too",
       {200, {{"A\nB", std::string("x\0y", 3)}}, {}},
       "HTTP/1.1 200 OK\r\nA B: x y\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LocalHTTP::responseHead(c.response), c.head);
  }
}

TEST(HTTPResponse, ReasonPhrases) {
  // A status without a phrase of its own gets the word "Status", so the status line keeps its
  // three parts.
  const std::pair<int, const char *> cases[] = {
      {200, "OK"},
      {204, "No Content"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {413, "Payload Too Large"},
      {431, "Request Header Fields Too Large"},
      {500, "Internal Server Error"},
      {503, "Service Unavailable"},
      {302, "Status"},
      {0, "Status"},
  };
  for (auto [status, phrase] : cases) EXPECT_EQ(LocalHTTP::reasonPhrase(status), phrase) << status;
}

// The socket address of a numeric IPv4 or IPv6 address, as accept() would report it.
sockaddr_storage socketAddress(const char *text) {
  // The storage starts zeroed, so text that is neither kind of address comes back with no address
  // family set.
  sockaddr_storage storage{};
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  // inet_pton returns 1 only when the text is a valid address of the family asked for, so IPv4 is
  // tried first and IPv6 after it.
  if (inet_pton(AF_INET, text, &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    // The bytes are copied because sockaddr_storage is a different type with room for either kind
    // of address.
    std::memcpy(&storage, &v4, sizeof v4);
  } else if (inet_pton(AF_INET6, text, &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    std::memcpy(&storage, &v6, sizeof v6);
  }
  return storage;
}

TEST(PeerAddress, OnlyLoopbackAddressesAreLoopback) {
  sockaddr_storage local{};
  local.ss_family = AF_UNIX;
  const struct {
    const char *name;
    sockaddr_storage address;
    std::string text;
    bool loopback;
  } cases[] = {
      {"IPv4 loopback", socketAddress("127.0.0.1"), "127.0.0.1", true},
      {"anywhere in 127/8", socketAddress("127.255.0.9"), "127.255.0.9", true},
      {"private IPv4", socketAddress("10.0.0.1"), "10.0.0.1", false},
      {"just below 127/8", socketAddress("126.255.255.255"), "126.255.255.255", false},
      {"just above 127/8", socketAddress("128.0.0.0"), "128.0.0.0", false},
      {"IPv6 loopback", socketAddress("::1"), "::1", true},
      {"IPv4-mapped loopback", socketAddress("::ffff:127.0.0.2"), "::ffff:127.0.0.2", true},
      {"IPv4-mapped other", socketAddress("::ffff:10.0.0.1"), "::ffff:10.0.0.1", false},
      {"IPv4-compatible is not mapped", socketAddress("::127.0.0.1"), "::127.0.0.1", false},
      {"unspecified", socketAddress("::"), "::", false},
      {"other IPv6", socketAddress("fe80::1"), "fe80::1", false},
      {"not an internet address", local, "", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto peer = LocalHTTP::describePeer(c.address);
    EXPECT_EQ(peer.text, c.text);
    EXPECT_EQ(peer.loopback, c.loopback);
  }
}

TEST(Respond, PeerOffLoopbackGetsForbiddenWithoutTheHandler) {
  Request request;
  request.remoteIsLoopback = false;
  bool called = false;
  // The handler would answer 200, so a 403 together with the unset flag shows that the refusal
  // comes before the call.
  auto response = LocalHTTP::respond(request, [&](const Request &) {
    called = true;
    return Response{200, {}, {}};
  });
  EXPECT_FALSE(called);
  EXPECT_EQ(response.status, 403);
  EXPECT_TRUE(response.headers.empty());
  EXPECT_TRUE(response.body.empty());
}

TEST(Respond, HandlerThatThrowsGetsInternalError) {
  Request request;
  request.remoteIsLoopback = true;
  // The return type is spelled out because a body that only throws would be deduced as void. The
  // exception must not leave respond().
  auto response = LocalHTTP::respond(request, [](const Request &) -> Response { throw std::runtime_error("boom"); });
  EXPECT_EQ(response.status, 500);
  // The empty body also shows that the exception's text is not sent to the client.
  EXPECT_TRUE(response.body.empty());
}

} // namespace
