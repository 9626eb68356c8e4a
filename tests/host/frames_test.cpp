#include "host/channel.h"
#include "host/chunking.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace {

namespace json = boost::json;
constexpr std::size_t kLimit = Channel::kMaxFrameBytes;

// A serialized reply of exactly `size` bytes.
std::string replyOfSize(std::size_t size) {
  const std::string head = R"({"ok":false,"error":")", tail = R"("})";
  return head + std::string(size - head.size() - tail.size(), 'e') + tail;
}

// The chunk frames of `text`, or nothing when it cannot be cut small enough.
std::optional<std::vector<std::string>> chunks(std::string_view text, std::size_t maxFrameBytes) {
  std::vector<std::string> frames;
  if (!chunkFrames(std::span(&text, 1), maxFrameBytes, [&](std::string_view frame) { frames.emplace_back(frame); }))
    return std::nullopt;
  return frames;
}

std::string rejoin(const std::vector<std::string> &frames) {
  std::string joined;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto chunk = json::parse(frames[i]).as_object();
    EXPECT_EQ(chunk.size(), 3u);
    EXPECT_EQ(chunk.at("chunk"), static_cast<std::int64_t>(i));
    EXPECT_EQ(chunk.at("of"), static_cast<std::int64_t>(frames.size()));
    joined += chunk.at("data").as_string();
  }
  return joined;
}

TEST(Frames, SizeAndChunkedDecideBetweenPlainTooLargeAndChunks) {
  struct Case {
    std::size_t size;
    bool chunked;
    const char *expected; // "plain", "TOO_LARGE" or "chunks"
  } cases[] = {
      {kLimit, false, "plain"},     {kLimit, true, "plain"}, {kLimit + 1, false, "TOO_LARGE"},
      {kLimit + 1, true, "chunks"}, {100, true, "plain"},    {3 * kLimit, true, "chunks"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.chunked ? " chunked" : ""));
    const std::string data = replyOfSize(c.size);
    const auto frames = Channel::frames(data, c.chunked);
    if (std::string_view(c.expected) == "plain") {
      ASSERT_EQ(frames.size(), 1u);
      EXPECT_EQ(frames[0], data);
    } else if (std::string_view(c.expected) == "TOO_LARGE") {
      ASSERT_EQ(frames.size(), 1u);
      const auto reply = json::parse(frames[0]).as_object();
      EXPECT_EQ(reply.at("code"), "TOO_LARGE");
      EXPECT_EQ(reply.at("hata"),
                "Yanıt tarayıcının tek mesaj sınırını (1 MB) aşıyor; parçalı istek (chunked) gerekir.");
      EXPECT_EQ(reply.size(), 4u);
    } else {
      EXPECT_GE(frames.size(), 2u);
      for (const auto &frame : frames) EXPECT_LE(frame.size(), kLimit);
      EXPECT_EQ(rejoin(frames), data);
    }
  }
}

TEST(Frames, PiecesHoldWholeCharactersAndShrinkUntilEscapedFramesFit) {
  // Each piece holds 262,144 characters while it fits; combining accents, flags and joined emoji
  // are one character each and must never be split across frames.
  struct Case {
    const char *name;
    std::string unit; // one user-perceived character
    std::size_t expectedPieceSize;
  } cases[] = {
      {"ascii", "a", 262'144},
      {"combining accent", "s\xCC\xA7", 262'144},
      {"flag", "\xF0\x9F\x87\xB9\xF0\x9F\x87\xB7", 65'536},
      {"family emoji", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 32'768},
      {"control character", "\x01", 131'072},
      {"carriage return and line feed", "\r\n", 131'072},
      {"prepended number sign",
       "\xD8\x80"
       "7",
       262'144},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    const std::size_t characters = 600'000;
    text.reserve(characters * c.unit.size());
    for (std::size_t i = 0; i < characters; ++i) text += c.unit;
    const auto frames = chunks(text, kLimit);
    ASSERT_TRUE(frames);
    EXPECT_EQ(frames->size(), (characters + c.expectedPieceSize - 1) / c.expectedPieceSize);
    for (const auto &frame : *frames) {
      EXPECT_LE(frame.size(), kLimit);
      const std::string data(json::parse(frame).as_object().at("data").as_string());
      EXPECT_EQ(data.size() % c.unit.size(), 0u);
      EXPECT_EQ(data.substr(0, c.unit.size()), c.unit);
    }
    EXPECT_EQ(rejoin(*frames), text);
  }
}

TEST(Frames, InvalidUtf8IsReplacedAndEmptyTextHasNoPieces) {
  const std::string text = "ok\xFF" + std::string(10, 'z') + "\xC3";
  const auto frames = chunks(text, kLimit);
  ASSERT_TRUE(frames);
  EXPECT_EQ(rejoin(*frames), "ok\xEF\xBF\xBD" + std::string(10, 'z') + "\xEF\xBF\xBD");
  EXPECT_TRUE(chunks("", kLimit)->empty());
}

TEST(Frames, AReplyThatCannotBeCutSmallEnoughBecomesAnError) {
  // With a tiny frame limit even 4,096 characters are too many.
  EXPECT_FALSE(chunks(std::string(10'000, 'a'), 1000));
}

TEST(Serialize, CompactWithUnescapedSlashesAndUtf8) {
  const json::object reply{{"ok", true}, {"url", "http://a/b"}, {"text", "İmza ✓"}};
  const std::string data = Channel::serialize(reply);
  EXPECT_NE(data.find(R"("url":"http://a/b")"), std::string::npos);
  EXPECT_NE(data.find("İmza ✓"), std::string::npos);
  EXPECT_EQ(data.find(' ', data.find("İmza") + 6), std::string::npos);
  EXPECT_EQ(data.find(": "), std::string::npos);
}

TEST(Serialize, InPartsLongPlainValuesAreReferencedAndTheWholeIsTheSameText) {
  struct Case {
    const char *name;
    std::string value;
    bool referenced;
  } cases[] = {
      {"short", "abc", false},
      {"long base64", std::string(100'000, 'A') + "+/==", true},
      {"long with a quote", std::string(100'000, 'A') + "\"", false},
      {"long with a line break", "\n" + std::string(100'000, 'A'), false},
      {"long non-ASCII", std::string(100'000, 'A') + "İmza", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const json::object reply{{"ok", true}, {"signed_base64", c.value}, {"size", 3}};
    const JsonParts parts = Channel::serializeParts(reply);
    std::string joined;
    for (const auto part : parts.parts) joined += part;
    EXPECT_EQ(joined, Channel::serialize(reply));
    const char *value = reply.at("signed_base64").as_string().data();
    const bool referenced = std::any_of(parts.parts.begin(), parts.parts.end(),
                                        [&](std::string_view part) { return part.data() == value; });
    EXPECT_EQ(referenced, c.referenced);
  }
}

} // namespace
