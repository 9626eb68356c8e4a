#include "host/dispatch.h"
#include "host/replies.h"

#include "common/errors.h"
#include "common/json_access.h"

#include <gtest/gtest.h>

namespace {

namespace json = boost::json;

TEST(Failure, EachErrorTypeBecomesTheFourKeyReplyWithPinFlagsForCardErrors) {
  struct Case {
    const char *name;
    std::exception_ptr error;
    json::object expected;
  } cases[] = {
      {"host",
       std::make_exception_ptr(HostError("h", "PIN_REQUIRED")),
       {{"ok", false}, {"hata", "h"}, {"error", "h"}, {"code", "PIN_REQUIRED"}}},
      {"card without code",
       std::make_exception_ptr(CardError("c")),
       {{"ok", false}, {"hata", "c"}, {"error", "c"}, {"code", "ERROR"}}},
      {"card final try",
       std::make_exception_ptr(CardError("p", "PIN_INCORRECT", {{"son_deneme", true}}, true)),
       {{"ok", false}, {"hata", "p"}, {"error", "p"}, {"code", "PIN_INCORRECT"}, {"pin_final_try", true}}},
      {"card both flags",
       std::make_exception_ptr(
           CardError("p", "PIN_INCORRECT", {{"son_deneme", false}, {"az_deneme", true}, {"sayac_hatasi", true}})),
       {{"ok", false},
        {"hata", "p"},
        {"error", "p"},
        {"code", "PIN_INCORRECT"},
        {"pin_final_try", false},
        {"pin_count_low", true}}},
      {"signing",
       std::make_exception_ptr(SigningError("s")),
       {{"ok", false}, {"hata", "s"}, {"error", "s"}, {"code", "ERROR"}}},
      {"other",
       std::make_exception_ptr(std::runtime_error("r")),
       {{"ok", false}, {"hata", "r"}, {"error", "r"}, {"code", "ERROR"}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    try {
      std::rethrow_exception(c.error);
    } catch (const std::exception &error) {
      EXPECT_EQ(failure(error), c.expected);
    }
  }
}

TEST(HostToCard, OnlyHostErrorsChange) {
  const auto converted = hostToCard(std::make_exception_ptr(HostError("m", "NO_CERT")));
  try {
    std::rethrow_exception(converted);
  } catch (const CardError &card) {
    EXPECT_STREQ(card.what(), "m");
    EXPECT_EQ(card.code(), "NO_CERT");
    EXPECT_TRUE(card.details().empty());
    EXPECT_FALSE(card.isPinError());
  }
  EXPECT_FALSE(hostToCard(nullptr));
  const auto signing = std::make_exception_ptr(SigningError("s"));
  EXPECT_EQ(hostToCard(signing), signing);
}

TEST(Handle, PresenceKeysComeBeforeTheCommandAndNamesAreExact) {
  struct Case {
    const char *request;
    const char *expected; // "hello", or the start of the error text
  } cases[] = {
      {R"({"ping":null})", "hello"},
      {R"({"ping":false,"cmd":"sign"})", "hello"},
      {R"({"cmd":"hello"})", "hello"},
      {R"({"recete":"","cmd":"verify"})", "Reçete (base64) boş."},
      {R"({"cmd":"sign"})", "host_sign_data_empty"},
      {R"({"cmd":"verify"})", "host_verify_data_empty"},
      {R"({"cmd":"HELLO"})", "host_command_unknown"},
      {R"({"cmd":5})", "host_command_missing"},
      {R"({"cmd":""})", "host_command_missing"},
      {R"({})", "host_command_missing"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.request);
    auto request = json::parse(c.request).as_object();
    RequestDocuments none;
    if (std::string_view(c.expected) == "hello") {
      EXPECT_EQ(handle(request, none).at("version").as_string(), "13.0.9") << "no application folder around tests";
    } else {
      try {
        handle(request, none);
        ADD_FAILURE() << "no error";
      } catch (const HostError &error) {
        EXPECT_EQ(error.code(), "ERROR");
        EXPECT_TRUE(std::string_view(error.what()).starts_with(c.expected)) << error.what();
      }
    }
  }
}

TEST(RequestAccessors, TextAndFlagAreLenientAboutTypes) {
  const auto request = json::parse(R"({"s":"v","n":1,"z":0,"t":true,"f":false,"x":2,"o":{},"null":null})").as_object();
  EXPECT_EQ(text(request, "s"), "v");
  for (const char *key : {"n", "t", "o", "null", "missing"}) EXPECT_EQ(text(request, key), "") << key;
  struct Case {
    const char *key;
    bool fallback, expected;
  } flags[] = {{"t", false, true}, {"f", true, false},  {"n", false, true}, {"z", true, false},
               {"x", true, true},  {"x", false, false}, {"s", true, true},  {"missing", false, false}};
  for (const auto &c : flags) EXPECT_EQ(flag(request, c.key, c.fallback), c.expected) << c.key;
}

TEST(RequirePIN, OnlyAnEmptyPinFails) {
  EXPECT_NO_THROW(requirePIN(Pin("0")));
  try {
    requirePIN(Pin());
    ADD_FAILURE();
  } catch (const HostError &error) {
    EXPECT_EQ(error.code(), "PIN_REQUIRED");
  }
}

} // namespace
