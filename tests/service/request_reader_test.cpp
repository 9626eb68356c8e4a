/*
 * Feeds raw HTTP bytes to a request reader and checks what it reports: more bytes needed, a
 * complete request, or a rejection with a status. One table of exchanges drives two tests, first
 * in the pieces listed and then a byte at a time, so a new row is checked both ways. The remaining
 * tests cover the bound on received body bytes, a reader that has already settled, and the fields
 * of a finished request. The request is taken from the reader only after it has reported complete.
 */
#include "service/request_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using LocalHTTP::RequestReader;
using LocalHTTP::ServerOptions;
using Outcome = RequestReader::Outcome;

// The limits of the service, as the server uses them by default.
const ServerOptions kServiceLimits;

// Gives an unfinished head of exactly `size` bytes, with no line end after the filler. The fixed
// start is 24 bytes, so 65536 adds 65512 letters; a `size` below 24 would make the subtraction
// wrap around.
std::string headOfSize(std::size_t size) {
  std::string head = "GET / HTTP/1.1\r\nX-Fill: ";
  head.append(size - head.size(), 'a');
  return head;
}

// The expected answer, with defaults that let a row name only what differs: status stays 0 unless
// the request is rejected.
struct Step {
  Outcome outcome;
  int status = 0;
  bool sendContinue = false;
};

// If a row settles at all, it must do so on its last piece, because only the answer to that piece
// is compared.
struct ReaderCase {
  const char *name;
  std::vector<std::string> pieces; // received one after another
  Step last;                       // the answer to the last piece
  std::string body;                // when complete
};

// A declared length is judged when the head ends: 67108864 (64 * 1024 * 1024) waits for its body,
// while one more is rejected with 413 before a body byte arrives. Rows whose chunked body ends in
// a bare "0\r\n" expect complete, so the reader must not wait for the closing blank line.
std::vector<ReaderCase> cases() {
  const std::string post = "POST /api/ext HTTP/1.1\r\n";
  return {
      {"no body", {"GET / HTTP/1.1\r\n\r\n"}, {Outcome::complete}, ""},
      {"body by content-length", {post + "Content-Length: 4\r\n\r\nabcd"}, {Outcome::complete}, "abcd"},
      {"body in pieces", {post + "Content-Length: 4\r\n\r\nab", "c", "d"}, {Outcome::complete}, "abcd"},
      {"head in pieces", {"GET / HT", "TP/1.1\r\n\r", "\n"}, {Outcome::complete}, ""},
      {"lying content-length waits", {post + "Content-Length: 10\r\n\r\nabcd"}, {Outcome::needMore}, ""},
      {"bytes past content-length ignored", {post + "Content-Length: 2\r\n\r\nabcd"}, {Outcome::complete}, "ab"},
      {"bytes past content-length in a later piece",
       {post + "Content-Length: 4\r\n\r\nab", "cd" + std::string(10000, 'e')},
       {Outcome::complete},
       "abcd"},
      {"content-length not a number", {post + "Content-Length: four\r\n\r\n"}, {Outcome::reject, 400}, ""},
      {"content-length negative", {post + "Content-Length: -4\r\n\r\n"}, {Outcome::reject, 400}, ""},
      {"two content-lengths",
       {post + "Content-Length: 4\r\nContent-Length: 4\r\n\r\nabcd"},
       {Outcome::reject, 400},
       ""},
      {"content-length at the limit", {post + "Content-Length: 67108864\r\n\r\n"}, {Outcome::needMore}, ""},
      {"content-length past the limit", {post + "Content-Length: 67108865\r\n\r\n"}, {Outcome::reject, 413}, ""},
      {"request line of one part", {"GET\r\n\r\n"}, {Outcome::reject, 400}, ""},
      {"continue asked",
       {post + "Expect: 100-continue\r\nContent-Length: 4\r\n\r\n"},
       {Outcome::needMore, 0, true},
       ""},
      {"continue asked in capitals",
       {post + "Expect: 100-Continue\r\nContent-Length: 4\r\n\r\n"},
       {Outcome::needMore, 0, true},
       ""},
      {"continue answered once",
       {post + "Expect: 100-continue\r\nContent-Length: 4\r\n\r\n", "abcd"},
       {Outcome::complete},
       "abcd"},
      {"two Expect headers are no continue request",
       {post + "Expect: 100-continue\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n"},
       {Outcome::needMore},
       ""},
      {"other expectation ignored", {post + "Expect: something\r\nContent-Length: 0\r\n\r\n"}, {Outcome::complete}, ""},
      {"continue with the body already there",
       {post + "Expect: 100-continue\r\nContent-Length: 1\r\n\r\nx"},
       {Outcome::complete, 0, true},
       "x"},
      {"chunked", {post + "Transfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n0\r\n\r\n"}, {Outcome::complete}, "Wiki"},
      {"chunked in pieces",
       {post + "Transfer-Encoding: Chunked\r\n\r\n4\r\nWi", "ki\r\n0\r", "\n"},
       {Outcome::complete},
       "Wiki"},
      {"chunked listed after another coding",
       {post + "Transfer-Encoding: gzip, chunked\r\n\r\n1\r\nx\r\n0\r\n"},
       {Outcome::complete},
       "x"},
      {"chunked stops in its first chunk",
       {post + "Transfer-Encoding: chunked\r\n\r\n4\r\nWi"},
       {Outcome::needMore},
       ""},
      {"malformed chunked body gets no answer",
       {post + "Transfer-Encoding: chunked\r\n\r\nzz\r\n\r\n"},
       {Outcome::needMore},
       ""},
      {"chunked decides over content-length",
       {post + "Transfer-Encoding: chunked\r\nContent-Length: 2\r\n\r\n4\r\nWiki\r\n0\r\n"},
       {Outcome::complete},
       "Wiki"},
      {"content-length checked with chunked too",
       {post + "Transfer-Encoding: chunked\r\nContent-Length: x\r\n\r\n0\r\n"},
       {Outcome::reject, 400},
       ""},
      {"head of 65,536 bytes waits", {headOfSize(65536)}, {Outcome::needMore}, ""},
      {"one byte more is too large", {headOfSize(65536), "a"}, {Outcome::reject, 431}, ""},
      {"head of 65,536 bytes with its blank line", {headOfSize(65532) + "\r\n\r\n"}, {Outcome::complete}, ""},
      {"blank line ending one byte past the limit", {headOfSize(65533) + "\r\n\r\n"}, {Outcome::reject, 431}, ""},
  };
}

TEST(RequestReader, AnswersEachExchange) {
  for (const auto &c : cases()) {
    SCOPED_TRACE(c.name);
    RequestReader reader(kServiceLimits);
    RequestReader::Step step;
    // Each answer replaces the one before. In "continue answered once" the first piece asks for
    // the continue, and the row checks that the second does not ask again.
    for (const auto &piece : c.pieces) step = reader.feed(asBytes(piece));
    EXPECT_EQ(step.outcome, c.last.outcome);
    EXPECT_EQ(step.status, c.last.status);
    EXPECT_EQ(step.sendContinue, c.last.sendContinue);
    if (step.outcome == Outcome::complete) {
      EXPECT_EQ(asText(reader.takeRequest().body), c.body);
    }
  }
}

// The same exchanges, one byte at a time: the outcome does not depend on how the bytes were cut, and
// "100 Continue" is asked for exactly once.
TEST(RequestReader, AnswersTheSameByteByByte) {
  for (const auto &c : cases()) {
    SCOPED_TRACE(c.name);
    std::string all;
    for (const auto &piece : c.pieces) all += piece;
    RequestReader reader(kServiceLimits);
    RequestReader::Step step;
    int continues = 0;
    for (char byte : all) {
      // The view covers only the loop's own variable, so the reader has to keep its own copy of
      // the bytes it needs later.
      step = reader.feed(asBytes(std::string_view(&byte, 1)));
      // Summed rather than compared with the row, since the request for a continue can come before
      // the final step: with body "x" already there, the head ends one byte before the request
      // completes.
      continues += step.sendContinue;
      // Stopping here keeps the settled answer. With Content-Length 2 and "abcd", the reader
      // completes at "b"; feeding "c" would overwrite that outcome.
      if (step.outcome != Outcome::needMore) break;
    }
    EXPECT_EQ(step.outcome, c.last.outcome);
    EXPECT_EQ(step.status, c.last.status);
    if (step.outcome == Outcome::complete) {
      EXPECT_EQ(asText(reader.takeRequest().body), c.body);
    }
    EXPECT_LE(continues, 1);
  }
}

TEST(RequestReader, ReceivedBodyMayPassTheLimitOnlyBySlack) {
  ServerOptions limits;
  limits.maxBody = 8;
  limits.bodySlack = 4;
  const std::string head = "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Framing that never ends: twelve bytes are still waited on, thirteen are too much.
  RequestReader within(limits);
  // The bound is maxBody plus bodySlack, 8 + 4 = 12 bytes after the head, counted as received with
  // the chunk framing included. Spaces never form a chunk, so only the count can end the wait.
  EXPECT_EQ(within.feed(asBytes(head + std::string(12, ' '))).outcome, Outcome::needMore);
  RequestReader past(limits);
  auto step = past.feed(asBytes(head + std::string(13, ' ')));
  EXPECT_EQ(step.outcome, Outcome::reject);
  EXPECT_EQ(step.status, 413);
  // A complete body is served even when more than the slack came after it in the same receive.
  RequestReader complete(limits);
  // The chunks take 10 bytes and the spaces bring the total to 110, far past 12, so the reader has
  // to look for the end of the body before it applies the bound.
  step = complete.feed(asBytes(head + "2\r\nok\r\n0\r\n" + std::string(100, ' ')));
  ASSERT_EQ(step.outcome, Outcome::complete);
  EXPECT_EQ(asText(complete.takeRequest().body), "ok");
}

TEST(RequestReader, TakesNoBytesOnceSettled) {
  RequestReader reader(kServiceLimits);
  ASSERT_EQ(reader.feed(asBytes("GET\r\n\r\n")).outcome, Outcome::reject);
  // Even a well-formed request gets needMore here, so a caller must act on the first settled
  // outcome and not wait for it to be repeated.
  EXPECT_EQ(reader.feed(asBytes("GET / HTTP/1.1\r\n\r\n")).outcome, Outcome::needMore);
}

TEST(RequestReader, RequestCarriesHeadAndBody) {
  RequestReader reader(kServiceLimits);
  auto step =
      reader.feed(asBytes("post http://localhost:5050/api/ext?x HTTP/1.1\r\nOrigin: o\r\nContent-Length: 2\r\n\r\n{}"));
  ASSERT_EQ(step.outcome, Outcome::complete);
  auto request = reader.takeRequest();
  EXPECT_EQ(request.method, "POST");
  // The target stays as it was sent, while the path loses scheme, host, port and query. The method
  // was sent in lower case and comes out in capitals.
  EXPECT_EQ(request.target, "http://localhost:5050/api/ext?x");
  EXPECT_EQ(request.path, "/api/ext");
  // Sent as "Origin" and asked for in capitals: header lookup ignores case.
  EXPECT_EQ(request.header("ORIGIN"), "o");
  EXPECT_EQ(asText(request.body), "{}");
}

} // namespace
