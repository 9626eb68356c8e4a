#include "host/request_parser.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <stdexcept>

namespace {

namespace json = boost::json;

constexpr std::array<std::string_view, 2> kKeys = {"data_base64", "original_base64"};

TEST(RequestParser, LeavesOnlyUnescapedTopLevelDocumentTextsInTheBody) {
  struct Case {
    const char *name, *body;
    const char *dataInPlace; // the text left in the body for data_base64, or null
  } cases[] = {
      {"plain text", R"({"cmd":"verify","data_base64":"QUJD"})", "QUJD"},
      {"escaped slash is parsed", R"({"data_base64":"QU\/D"})", nullptr},
      {"escape at the start is parsed", R"({"data_base64":"\u0051UJD"})", nullptr},
      {"empty text is parsed", R"({"data_base64":""})", nullptr},
      {"other keys are parsed", R"({"recete":"QUJD"})", nullptr},
      {"nested members are parsed", R"({"x":{"data_base64":"QUJD"}})", nullptr},
      {"inside a top-level array", R"([{"data_base64":"QUJD"}])", nullptr},
      {"number is parsed", R"({"data_base64":12})", nullptr},
      {"a later plain member counts", R"({"data_base64":"QU\/D","data_base64":"REVG"})", "REVG"},
      {"a later escaped member counts", R"({"data_base64":"REVG","data_base64":"QU\/D"})", nullptr},
      {"escaped key", R"({"data\u005fbase64":"QUJD"})", "QUJD"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string_view body = c.body;
    const ParsedBody parsed = parseLeavingInPlace(body, kKeys);
    if (!c.dataInPlace) {
      EXPECT_TRUE(parsed.inPlace.empty());
      EXPECT_EQ(parsed.value, json::parse(body));
      continue;
    }
    const auto found = parsed.inPlace.find("data_base64");
    ASSERT_NE(found, parsed.inPlace.end());
    EXPECT_EQ(found->second, c.dataInPlace);
    EXPECT_GE(found->second.data(), body.data());
    EXPECT_LE(found->second.data() + found->second.size(), body.data() + body.size());
    // The parsed object is the ordinary one, with an empty text where the document was left.
    json::object expected = json::parse(body).as_object();
    expected["data_base64"] = "";
    EXPECT_EQ(parsed.value, expected);
  }
}

TEST(RequestParser, RefusesWhatTheLibraryParserRefuses) {
  for (const char *body : {"", "{", R"({"data_base64":"QUJD"} x)", R"({"data_base64":"QUJD)", "{\"a\":\"\xff\"}"}) {
    SCOPED_TRACE(body);
    json::error_code error;
    json::parse(body, error);
    ASSERT_TRUE(error);
    try {
      parseLeavingInPlace(body, kKeys);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error &refused) {
      EXPECT_EQ(refused.what(), error.message());
    }
  }
}

// What a reading gives, with the texts left in place as positions in the body, or the error.
std::string outcome(std::string_view body, const std::function<ParsedBody()> &read) {
  try {
    const ParsedBody parsed = read();
    std::string text = json::serialize(parsed.value);
    for (const auto &[key, inPlace] : parsed.inPlace)
      text += " " + key + "@" + std::to_string(inPlace.data() - body.data()) + "+" + std::to_string(inPlace.size());
    return text;
  } catch (const std::runtime_error &refused) {
    return std::string("error: ") + refused.what();
  }
}

// Arriving in parts, split anywhere (inside a document text, an escape, a key, a number, a multi-byte
// character, the trailing blanks), reads as the whole body does, in place or not.
TEST(RequestParser, ReadsTheSameWhenTheBodyArrivesInParts) {
  for (const char *text : {R"({"cmd":"verify","data_base64":"QUJDREVG","original_base64":"R0hJ"}  )",
                           R"({"data_base64":"QU\/D","pin":"1234","n":-12.5e3})", R"({"data\u005fbase64":"QUJD"})",
                           "{\"data_base64\":\"QUJD\",\"x\":\"\xc3\xa7\"}", R"({"data_base64":"QUJD"} x)",
                           R"({"data_base64":"QUJD)", "{\"a\":\"\xff\"}", R"([{"data_base64":"QUJD"}])",
                           R"({"n":55.555555551555555555555551555555555,"m":[-1e-7,12345678901234567890]})",
                           R"({"nope\udddd\udddd":1})", "55.555555551555555555555551555555555"}) {
    const std::string_view body = text;
    SCOPED_TRACE(text);
    const std::string whole = outcome(body, [&] { return parseLeavingInPlace(body, kKeys); });
    for (std::size_t first = 0; first <= body.size(); ++first) {
      EXPECT_EQ(outcome(body,
                        [&] {
                          BodyParser parser(body, kKeys);
                          parser.arrivedUpTo(first);
                          parser.arrivedUpTo(body.size());
                          return parser.finish();
                        }),
                whole)
          << "split at " << first;
    }
    EXPECT_EQ(outcome(body,
                      [&] {
                        BodyParser parser(body, kKeys);
                        for (std::size_t bytes = 1; bytes <= body.size(); ++bytes) parser.arrivedUpTo(bytes);
                        return parser.finish();
                      }),
              whole)
        << "byte by byte";
  }
}

} // namespace
