// The built host, driven through real native-messaging pipes as a browser drives it.

#include "host_session.h"

#include "common/strings_table.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

namespace json = boost::json;

// In bytes, and inclusive: a reply of exactly this size still goes out as one plain frame.
constexpr std::size_t kFrameLimit = 1'000'000;

// Reads the expected text from the app's own strings file. A missing key returns the key itself,
// so a test that relies on the text must also check that it differs from the key.
std::string bundleText(const std::string &language, const std::string &key) {
  const auto table = loadStringsTable(std::filesystem::path(VELMORA_APP_DIR) / "Contents" / "Resources" /
                                      (language + ".lproj") / "Localizable.strings");
  const auto found = table.find(key);
  return found == table.end() ? key : found->second;
}

// The serialized size of the unknown-command reply grows by two bytes per extra character of the
// name (the message appears twice), so one probe tells which name gives a reply of a wanted size.
std::string commandNameForReplySize(HostSession &session, std::size_t wanted) {
  // The probe is a request like any other, so it takes the first line of the session's journal.
  EXPECT_TRUE(session.client().send(R"({"cmd":"x"})"));
  const std::size_t probe = session.client().readReply()->size();
  // If the probe were 200 bytes and 1,000,000 were wanted, the name gets 1 + 999,800 / 2 = 499,901
  // characters, and the reply is 200 + 2 * 499,900 = 1,000,000 bytes. The difference must be even;
  // an odd one ends a byte short.
  return std::string(1 + (wanted - probe) / 2, 'x');
}

TEST(NativeMessaging, PingAndHelloAnswerWithTheBundleVersionAndTheLoopGoesOn) {
  HostSession session;
  // The "ping" key counts whatever its value is, even null or false, and it wins over "cmd": the
  // third request is answered as a ping and signs nothing.
  for (const char *request :
       {R"({"ping":null})", R"({"ping":false})", R"({"ping":1,"cmd":"sign"})", R"({"cmd":"hello"})"}) {
    SCOPED_TRACE(request);
    ASSERT_TRUE(session.client().send(request));
    const auto reply = json::parse(*session.client().readReply()).as_object();
    EXPECT_EQ(reply.at("ok"), true);
    EXPECT_EQ(reply.at("version"), VELMORA_VERSION);
    EXPECT_EQ(reply.at("protocol"), 2);
    EXPECT_EQ(reply.at("platform"), "linux");
    EXPECT_EQ(reply.at("commands").as_array().size(), 7u);
  }
}

TEST(NativeMessaging, MalformedRequestsGetErrorRepliesAndTheLoopGoesOn) {
  HostSession session;
  struct Case {
    const char *body;
    const char *message; // empty: the JSON reader's own message
  } cases[] = {
      {"[1,2,3]", "Beklenen bir JSON nesnesiydi."},
      {"\"just a string\"", ""},
      {"42", ""},
      {"{not json", ""},
      {"{}", nullptr},
      {R"({"cmd":"Hello"})", nullptr},
      {R"({"cmd":"sign"})", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.body);
    ASSERT_TRUE(session.client().send(c.body));
    const auto reply = json::parse(*session.client().readReply()).as_object();
    EXPECT_EQ(reply.at("ok"), false);
    EXPECT_EQ(reply.at("code"), "ERROR");
    EXPECT_EQ(reply.at("hata"), reply.at("error"));
    // The four are ok, code, error and hata, the last two with the same text.
    EXPECT_EQ(reply.size(), 4u);
    // A text in the table must match exactly, an empty one asks only for some message, and null
    // leaves the message unchecked.
    if (c.message && c.message[0] != '\0') {
      EXPECT_EQ(reply.at("error"), c.message);
    } else if (c.message) {
      EXPECT_FALSE(reply.at("error").as_string().empty());
    }
  }
  // A message quoting the request keeps all of it, an embedded NUL too.
  const auto unknown = session.exchange({{"cmd", json::string(std::string_view("sign\0more", 9))}});
  EXPECT_NE(std::string_view(unknown.at("error").as_string()).find(std::string_view("sign\0more", 9)),
            std::string_view::npos)
      << json::serialize(unknown);
  EXPECT_EQ(session.exchange({{"cmd", "hello"}}).at("ok"), true);
  // The host is finished before its journal is read, so that the last line is in it.
  session.client().finish();

  // One line per request, in order. The first four bodies are not JSON objects and "{}" has no
  // command. "Hello" is unknown because names are case-sensitive, and "sign\0more" is unknown too,
  // so it was not cut to "sign". Unknown names are replaced by a fixed word, and a success leaves
  // the code field empty.
  const std::vector<std::string> expected = {"(gecersiz-json)\tFAIL\tERROR",
                                             "(gecersiz-json)\tFAIL\tERROR",
                                             "(gecersiz-json)\tFAIL\tERROR",
                                             "(gecersiz-json)\tFAIL\tERROR",
                                             "(komutsuz)\tFAIL\tERROR",
                                             "(bilinmeyen)\tFAIL\tERROR",
                                             "sign\tFAIL\tERROR",
                                             "(bilinmeyen)\tFAIL\tERROR",
                                             "hello\tok\t"};
  EXPECT_EQ(journalEntries(session.journalFile()), expected);
}

TEST(NativeMessaging, OutOfRangeOrTruncatedFramesEndTheHostSilently) {
  struct Case {
    const char *name;
    // The length written in the frame header, whatever the body holds. The last case announces 100
    // bytes and sends 15.
    std::uint32_t length;
    std::string body;
  } cases[] = {
      {"zero length", 0, ""},
      {"above 64 MiB", (64u << 20) + 1, ""},
      {"truncated body", 100, R"({"cmd":"hello"})"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own host, because a bad frame ends the process.
    HostSession session;
    ASSERT_TRUE(session.client().sendRaw(c.length, c.body));
    // The host must exit with status 0, and the checks below show that it wrote neither a reply
    // nor a journal.
    const auto exit = session.client().finish();
    EXPECT_EQ(exit.status, 0);
    EXPECT_FALSE(session.client().readFrame().has_value());
    EXPECT_FALSE(std::filesystem::exists(session.journalFile()));
  }
}

TEST(NativeMessaging, RepliesUpToTheFrameLimitGoPlainLargerOnesNeedChunked) {
  HostSession session;
  const std::string exact = commandNameForReplySize(session, kFrameLimit);

  ASSERT_TRUE(session.client().send(json::serialize(json::object{{"cmd", exact}})));
  const auto plain = session.client().readFrame();
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->size(), kFrameLimit);

  // Two bytes more, without and with `chunked` (the number 1 counts as true).
  const std::string over = exact + "x";
  const auto tooLarge = session.exchange({{"cmd", over}});
  EXPECT_EQ(tooLarge.at("code"), "TOO_LARGE");
  EXPECT_EQ(tooLarge.at("error"), "Reply exceeds the 1 MB native messaging limit; ask with chunked:true.");

  ASSERT_TRUE(session.client().send(json::serialize(json::object{{"cmd", over}, {"chunked", 1}})));
  std::vector<std::string> frames;
  const auto joined = session.client().readReply(&frames);
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->size(), kFrameLimit + 2);
  // Parsing and writing again gives the same bytes only if the joined text has no extra spaces and
  // lost nothing between the chunks.
  EXPECT_EQ(json::serialize(json::parse(*joined)), *joined) << "the reply is compact JSON";
  EXPECT_GE(frames.size(), 2u);
  for (const auto &frame : frames) EXPECT_LE(frame.size(), kFrameLimit);

  // A small reply with `chunked` is one plain frame.
  ASSERT_TRUE(session.client().send(R"({"cmd":"hello","chunked":true})"));
  frames.clear();
  session.client().readReply(&frames);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_FALSE(json::parse(frames[0]).as_object().contains("chunk"));

  session.client().finish();
  // The journal keeps the command's own reply, not the channel's replacement.
  const auto entries = journalEntries(session.journalFile());
  // The five are the size probe, the exact fit, the oversized request without and with `chunked`,
  // and hello. Entry 2 is the oversized one: its sender got TOO_LARGE, but the journal says ERROR.
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[2], "(bilinmeyen)\tFAIL\tERROR");
}

TEST(NativeMessaging, ChunkFramesOfLongEscapingCharactersStayUnderTheLimitAndRejoinExactly) {
  HostSession session;
  // Control characters escape to six bytes, quotes and backslashes to two; Turkish letters and a
  // combining accent are several bytes each and must never be cut.
  std::string name;
  // Each of the four kinds comes 50,000 times. Escaped, they take 300,000, 100,000, 100,000 and
  // 150,000 bytes, 650,000 in all. The message stands twice in the reply, which gives about
  // 1,300,000 bytes and forces more than one frame.
  for (int i = 0; i < 200'000; ++i) name += i % 4 == 0 ? "\x01" : i % 4 == 1 ? "\"" : i % 4 == 2 ? "\\" : "s\xCC\xA7";
  ASSERT_TRUE(session.client().send(json::serialize(json::object{{"cmd", name}, {"chunked", true}})));
  std::vector<std::string> frames;
  const auto joined = session.client().readReply(&frames);
  ASSERT_TRUE(joined);
  EXPECT_GT(joined->size(), kFrameLimit);
  // Measured on the frames as sent, with their own escaping, not on the joined text.
  for (const auto &frame : frames) EXPECT_LE(frame.size(), kFrameLimit);
  const auto reply = json::parse(*joined).as_object();
  EXPECT_NE(std::string_view(reply.at("error").as_string()).find(name), std::string_view::npos);
  EXPECT_EQ(json::serialize(reply), *joined);
}

TEST(NativeMessaging, TheLargestRequestIsReadAndAnswered) {
  HostSession session;
  const std::string head = R"({"cmd":")", tail = R"("})";
  // Exactly 64 MiB: 8 bytes of head, 67,108,854 letters and 2 bytes of tail. One byte more is the
  // length that ends the host in the frame test above.
  const std::string body = head + std::string((64u << 20) - head.size() - tail.size(), 'y') + tail;
  ASSERT_TRUE(session.client().send(body));
  const auto reply = json::parse(*session.client().readReply()).as_object();
  // The code is about the reply, which repeats the name and has no `chunked` to split it, so the
  // request itself was read and parsed.
  EXPECT_EQ(reply.at("code"), "TOO_LARGE");
}

TEST(NativeMessaging, LanguageFileSwitchesTheErrorTexts) {
  for (const std::string language : {"en", "tr"}) {
    SCOPED_TRACE(language);
    // The stored code ends with a newline, which the host must ignore.
    HostSession session(language + "\n");
    // A command that is not a string is treated like a missing one; so is the empty string further
    // down.
    const auto reply = session.exchange({{"cmd", 7}});
    EXPECT_EQ(reply.at("error").as_string(), bundleText(language, "host_command_missing"));
    // Needed because bundleText() returns the key when it finds no text, and the check above would
    // then pass on two bare keys.
    EXPECT_NE(reply.at("error"), "host_command_missing");
  }
  const std::string english = bundleText("en", "host_command_missing");
  // If both languages had the same text, the loop above could not show that the file switches
  // anything.
  EXPECT_NE(bundleText("tr", "host_command_missing"), english);
  // An unsupported or differently written code falls back to the system language (English here).
  for (const std::string stored : {"de", "EN"}) {
    HostSession session(stored);
    EXPECT_EQ(session.exchange({{"cmd", ""}}).at("error").as_string(), english);
  }
}

} // namespace
