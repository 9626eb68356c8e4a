/*
 * Exercises the decoder for HTTP chunked bodies. One table of raw inputs is run twice, once with
 * the whole input and once with growing prefixes, and both runs must end in the same status and
 * body. A decoder keeps its progress and its answer between calls, so each case gets a new one,
 * and a further test checks that a settled answer does not change.
 */
#include "service/chunked_body.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using LocalHTTP::ChunkedBodyDecoder;
using LocalHTTP::ParseStatus;

// 1024 is 400 in hexadecimal, so the size line "401" in the table is the first one past the limit.
// It is refused on the size line alone, before any data arrives.
constexpr std::uint64_t kLimit = 1024;

struct DechunkCase {
  const char *name;
  std::string raw;
  ParseStatus status;
  std::string body; // when done
};

// Data is taken by count, not by searching for a line end: with size 4, the first two CR LF pairs
// in the "CR LF inside data" case are the body and the third closes the chunk. Those closing two
// bytes are skipped unread, which is why "XY" can stand in their place. The zero size line ends
// the body without waiting for trailers.
const DechunkCase kCases[] = {
    {"one chunk", "4\r\nWiki\r\n0\r\n\r\n", ParseStatus::done, "Wiki"},
    {"two chunks", "4\r\nWiki\r\n5\r\npedia\r\n0\r\n\r\n", ParseStatus::done, "Wikipedia"},
    {"no trailer awaited", "4\r\nWiki\r\n0\r\n", ParseStatus::done, "Wiki"},
    {"trailers ignored", "4\r\nWiki\r\n0\r\nX-T: 1\r\n\r\n", ParseStatus::done, "Wiki"},
    {"empty body", "0\r\n\r\n", ParseStatus::done, ""},
    {"extension ignored", "4;name=value\r\nWiki\r\n0\r\n\r\n", ParseStatus::done, "Wiki"},
    {"spaces around size", " 4 ;x\r\nWiki\r\n0\r\n\r\n", ParseStatus::done, "Wiki"},
    {"upper-case hex", "A\r\n0123456789\r\n0\r\n", ParseStatus::done, "0123456789"},
    {"leading zeros", "00000000000000000004\r\nWiki\r\n000\r\n", ParseStatus::done, "Wiki"},
    {"bytes after data not examined", "4\r\nWikiXY0\r\n", ParseStatus::done, "Wiki"},
    {"CR LF inside data", "4\r\n\r\n\r\n\r\n0\r\n", ParseStatus::done, "\r\n\r\n"},
    {"stops in first chunk", "4\r\nWi", ParseStatus::needMore, ""},
    {"data without its CR LF", "4\r\nWiki", ParseStatus::needMore, ""},
    {"size line unfinished", "4", ParseStatus::needMore, ""},
    {"size line with CR only", "4\r", ParseStatus::needMore, ""},
    {"no zero chunk yet", "4\r\nWiki\r\n", ParseStatus::needMore, ""},
    {"nothing", "", ParseStatus::needMore, ""},
    {"not hexadecimal", "xyz\r\nWiki\r\n0\r\n", ParseStatus::bad, ""},
    {"empty size", "\r\nWiki\r\n0\r\n", ParseStatus::bad, ""},
    {"signed size", "+4\r\nWiki\r\n0\r\n", ParseStatus::bad, ""},
    {"space inside size", "1 0\r\n", ParseStatus::bad, ""},
    {"size past the limit", "401\r\n", ParseStatus::bad, ""},
    {"size past 64 bits", "10000000000000000\r\n", ParseStatus::bad, ""},
    {"largest 64-bit size", "FFFFFFFFFFFFFFFF\r\n", ParseStatus::bad, ""},
};

TEST(ChunkedBody, DecodesWholeInput) {
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    ChunkedBodyDecoder decoder(kLimit);
    EXPECT_EQ(decoder.decode(asBytes(c.raw)), c.status);
    // The body has a defined content only once decoding is done, so it is not compared for the
    // other statuses.
    if (c.status == ParseStatus::done) {
      EXPECT_EQ(asText(decoder.body()), c.body);
    }
  }
}

// The body arrives in pieces: every prefix is shown in turn, and the answer at the end is the same as
// for the whole input at once.
TEST(ChunkedBody, DecodesInputArrivingByteByByte) {
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    ChunkedBodyDecoder decoder(kLimit);
    ParseStatus status = ParseStatus::needMore;
    // Each call gets everything received so far, from the first byte, not just the new part.
    // Inputs that go on after the zero size line also check calls made after the end:
    // "4\r\nWiki\r\n0\r\n\r\n" is done at 12 bytes, and two more calls follow.
    for (std::size_t size = 0; size <= c.raw.size(); ++size) status = decoder.decode(asBytes(c.raw).first(size));
    EXPECT_EQ(status, c.status);
    if (c.status == ParseStatus::done) {
      EXPECT_EQ(asText(decoder.body()), c.body);
    }
  }
}

TEST(ChunkedBody, AnswerStaysOnceSettled) {
  ChunkedBodyDecoder bad(kLimit);
  ASSERT_EQ(bad.decode(asBytes("zz\r\n")), ParseStatus::bad);
  EXPECT_EQ(bad.decode(asBytes("zz\r\n4\r\nWiki\r\n0\r\n")), ParseStatus::bad);

  ChunkedBodyDecoder done(kLimit);
  ASSERT_EQ(done.decode(asBytes("0\r\n")), ParseStatus::done);
  // The bytes after the zero size line form a valid chunk, yet they must not be added to the body.
  EXPECT_EQ(done.decode(asBytes("0\r\n4\r\nWiki\r\n")), ParseStatus::done);
  EXPECT_TRUE(done.body().empty());
}

} // namespace
