/*
 * Tests the steps that turn the start of an HTTP connection's bytes into a request: finding the
 * blank line that ends the head, parsing the request line and headers, and reading the content
 * length. The search can be resumed as more bytes arrive, and it gives the offset just past the
 * blank line, where the body starts. Each function is tested alone on fixed text.
 */
#include "service/http_head.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using LocalHTTP::parseContentLength;
using LocalHTTP::parseHead;

struct HeadCase {
  const char *name;
  std::string head;
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;
};

TEST(HTTPHead, ReadsRequestLineAndHeaders) {
  // The heads are given without the blank line that ends them. Header names are stored in lower
  // case, so "X-A" and "x-a" meet under one key and their values are joined as "one, two". The
  // lone byte E9 is not valid UTF-8, so the value is read as Latin-1 and converted to C3 A9.
  const HeadCase cases[] = {
      {"plain", "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1", "GET", "/api/health", {{"host", "127.0.0.1"}}},
      {"method upper-cased", "post /api/ext HTTP/1.1", "POST", "/api/ext", {}},
      {"query and fragment cut", "GET /api/health?x=1#top HTTP/1.1", "GET", "/api/health", {}},
      {"fragment before query", "GET /a#b?c HTTP/1.1", "GET", "/a", {}},
      {"absolute form", "GET http://127.0.0.1:5050/api/health?x HTTP/1.1", "GET", "/api/health", {}},
      {"absolute form without path stays whole",
       "GET http://127.0.0.1:5050 HTTP/1.1",
       "GET",
       "http://127.0.0.1:5050",
       {}},
      {"no version", "GET /", "GET", "/", {}},
      {"extra spaces in request line", "GET   /x   HTTP/1.1  ", "GET", "/x", {}},
      {"names lower-cased, values trimmed",
       "GET / HTTP/1.1\r\nContent-TYPE: \t text/plain \t",
       "GET",
       "/",
       {{"content-type", "text/plain"}}},
      {"name trimmed", "GET / HTTP/1.1\r\n Origin\t: x", "GET", "/", {{"origin", "x"}}},
      {"repeated name joined", "GET / HTTP/1.1\r\nX-A: one\r\nx-a: two", "GET", "/", {{"x-a", "one, two"}}},
      {"value keeps later colons", "GET / HTTP/1.1\r\nHost: 127.0.0.1:5050", "GET", "/", {{"host", "127.0.0.1:5050"}}},
      {"line without colon skipped", "GET / HTTP/1.1\r\nnonsense\r\nA: 1", "GET", "/", {{"a", "1"}}},
      {"empty value", "GET / HTTP/1.1\r\nExpect:", "GET", "/", {{"expect", ""}}},
      {"bare LF does not end a line", "GET / HTTP/1.1\r\nA: 1\nB: 2", "GET", "/", {{"a", "1\nB: 2"}}},
      {"Latin-1 when not UTF-8", "GET / HTTP/1.1\r\nX: caf\xe9", "GET", "/", {{"x", "caf\xc3\xa9"}}},
      {"UTF-8 kept", "GET / HTTP/1.1\r\nX: caf\xc3\xa9", "GET", "/", {{"x", "caf\xc3\xa9"}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto request = parseHead(asBytes(c.head));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, c.method);
    EXPECT_EQ(request->path, c.path);
    EXPECT_EQ(request->headers, c.headers);
    EXPECT_TRUE(request->body.empty());
    // parseHead knows nothing of the connection, so the flag stays false, and respond() refuses
    // such a request until the caller sets it.
    EXPECT_FALSE(request->remoteIsLoopback);
  }
}

TEST(HTTPHead, RefusesRequestLineWithFewerThanTwoParts) {
  // The request line must be the first line: a leading CR LF makes it empty, and it is refused,
  // not skipped. The NUL case needs an explicit length, because a plain literal would end at the
  // NUL and repeat the empty case.
  for (std::string head : {std::string(), std::string("GET"), std::string("GET   "), std::string("\r\nGET / HTTP/1.1"),
                           std::string("\0", 1)}) {
    SCOPED_TRACE(head);
    EXPECT_FALSE(parseHead(asBytes(head)));
  }
}

TEST(HTTPHead, ContentLengthIsADecimalInteger) {
  // A sign is accepted as long as the value is not negative, so "+12" is 12 and "-0" is 0. The
  // upper bound is 2^63 - 1 although the result is unsigned.
  const struct {
    const char *value;
    std::optional<std::uint64_t> length;
  } cases[] = {
      {"0", 0},
      {"67108864", 67108864},
      {"+12", 12},
      {"-0", 0},
      {"007", 7},
      {"9223372036854775807", 9223372036854775807ull},
      {"-1", std::nullopt},
      {"9223372036854775808", std::nullopt}, // past the largest signed 64-bit number
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"12abc", std::nullopt},
      {"0x10", std::nullopt},
      {"1 2", std::nullopt},
      {"5, 5", std::nullopt}, // two content-length headers joined
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(parseContentLength(c.value), c.length);
  }
}

TEST(HTTPHead, HeadEndMustLieWithinTheLimit) {
  using LocalHTTP::findHeadEnd;
  std::string head = "GET / HTTP/1.1\r\n\r\nbody";
  // The request line has 14 characters and the two CR LF pairs add 4, so the head ends at 18. With
  // a limit of 17 the last LF lies outside, and nothing is found.
  EXPECT_EQ(findHeadEnd(asBytes(head), 0, 64), 18u);
  EXPECT_EQ(findHeadEnd(asBytes(head), 0, 18), 18u) << "a terminator ending exactly at the limit counts";
  EXPECT_FALSE(findHeadEnd(asBytes(head), 0, 17));
  EXPECT_FALSE(findHeadEnd(asBytes("GET / HTTP/1.1\r\n\r"), 0, 64));
}

TEST(HTTPHead, HeadSearchResumesWhereATerminatorMayHaveBegun) {
  using LocalHTTP::findHeadEnd;
  using LocalHTTP::headSearchResume;
  // The loop stops one byte short of the full head, so the shorter buffer never holds a complete
  // terminator.
  std::string head = "GET / HTTP/1.1\r\n\r\n";
  // Whatever the split, resuming from where the shorter buffer left off still finds the end.
  for (std::size_t split = 0; split < head.size(); ++split) {
    SCOPED_TRACE(split);
    auto first = asBytes(head).first(split);
    ASSERT_FALSE(findHeadEnd(first, 0, 64));
    // The resume point must step back over a terminator that has partly arrived. With 17 bytes, CR
    // LF CR is already there, so the search has to start at 14 or earlier; starting at 17 would
    // miss it.
    EXPECT_EQ(findHeadEnd(asBytes(head), headSearchResume(split, 64), 64), head.size());
  }
}

} // namespace
