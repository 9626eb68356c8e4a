#include "host/journal.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

namespace json = boost::json;

TEST(Journal, CommandNamesAndLineFields) {
  struct Case {
    const char *request; // null: not a JSON object
    json::object reply;
    const char *expected;
  } cases[] = {
      {nullptr, {{"ok", false}, {"code", "ERROR"}}, "(gecersiz-json)\tFAIL\tERROR\n"},
      {R"({"cmd":"sign"})", {{"ok", true}}, "sign\tok\t\n"},
      {R"({"cmd":"sign"})", {{"ok", false}, {"code", "PIN_REQUIRED"}}, "sign\tFAIL\tPIN_REQUIRED\n"},
      {R"({"cmd":"Sign"})", {{"ok", false}, {"code", "ERROR"}}, "(bilinmeyen)\tFAIL\tERROR\n"},
      {R"({"cmd":"verify","ping":1})", {{"ok", true}}, "verify\tok\t\n"},
      {R"({"cmd":3,"ping":1})", {{"ok", true}}, "ping\tok\t\n"},
      {R"({"recete":"x"})", {{"ok", 1}, {"code", 5}}, "recete\tFAIL\t\n"},
      {R"({"other":1})", {{"ok", false}, {"code", "ERROR"}}, "(komutsuz)\tFAIL\tERROR\n"},
  };
  const std::time_t when = 1'700'000'000;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.expected);
    std::optional<json::object> request;
    if (c.request) request = json::parse(c.request).as_object();
    const std::string line = Journal::line(request ? &*request : nullptr, c.reply, when);
    ASSERT_EQ(line.size(), 20 + std::strlen(c.expected));
    EXPECT_EQ(line.substr(19, 1), "\t");
    EXPECT_EQ(line.substr(20), c.expected);
    EXPECT_EQ(line[4], '-');
    EXPECT_EQ(line[13], ':');
  }
}

TEST(Journal, CreatesItsFolderAndRotatesAboveOneMebibyte) {
  TempDir dir;
  const auto file = dir / "logs/Velmora/helper.log";
  Journal::append(file, "first\n");
  EXPECT_EQ(readFile(file), "first\n");

  writeFile(file.string() + ".1", "older rotation");
  writeFile(file, std::string(Journal::kRotateAboveBytes, 'x'));
  Journal::append(file, "at the limit\n"); // exactly 1 MiB is not yet above it
  EXPECT_EQ(std::filesystem::file_size(file), Journal::kRotateAboveBytes + 13);
  Journal::append(file, "new\n");
  EXPECT_EQ(readFile(file), "new\n");
  EXPECT_EQ(std::filesystem::file_size(file.string() + ".1"), Journal::kRotateAboveBytes + 13);
}

TEST(Journal, LinesFromManyThreadsStayWhole) {
  TempDir dir;
  const auto file = dir / "helper.log";
  const std::string line = std::string(500, 'l') + "\n";
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) Journal::append(file, line);
    });
  for (auto &thread : threads) thread.join();
  const std::string all = readFile(file) + readFile(file.string() + ".1");
  EXPECT_EQ(all.size(), 8u * 200u * line.size());
  std::size_t at = 0;
  while (at < all.size()) {
    ASSERT_EQ(all.compare(at, line.size(), line), 0) << "interleaved at " << at;
    at += line.size();
  }
}

TEST(Journal, AnUnwritableJournalNeverFailsTheCaller) {
  TempDir dir;
  writeFile(dir / "blocked", "a file where the folder should be");
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(Journal::append(dir / "blocked/helper.log", "x\n"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Velmora log yazilamadi: "), std::string::npos);
}

} // namespace
