#include "host/request_parser.h"

#include <gtest/gtest.h>

#include <array>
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

} // namespace
