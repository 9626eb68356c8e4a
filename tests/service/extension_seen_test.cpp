/*
 * Covers the record of when each browser's extension was last seen, a JSON object of browser keys
 * and UTC times. The merge is tested on its own as text in, text out, where no result means that
 * nothing needs writing; the remaining tests go through the real file. These share one path under
 * XDG_CONFIG_HOME, so each clears the folder before it starts and again when it ends.
 */
#include "service/extension_seen.h"

#include "support/temp_dir.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// sys_days is midnight UTC of the given day, so the result does not depend on the machine's time
// zone.
system_clock::time_point at(year_month_day day, seconds time) { return sys_days(day) + time; }

const auto kNoon = at(2026y / January / 31d, 12h);

TEST(ExtensionSeen, OneWritePerBrowserAndUtcDay) {
  // The stored day decides, not the time elapsed: 23:59:59 followed by 00:00:00 one second later
  // is a new day and is written. One member of the wrong type discards the whole record: in the
  // case with "edge":1, chrome was already seen that day, yet the file is rebuilt with chrome
  // alone.
  struct Case {
    const char *name;
    std::optional<std::string_view> current;
    const char *key;
    system_clock::time_point now;
    std::optional<std::string> expected; // nothing: the file is left as it is
  } cases[] = {
      {"no file yet", std::nullopt, "chrome", kNoon, "{\n  \"chrome\": \"2026-01-31T12:00:00Z\"\n}\n"},
      {"seen earlier that day", R"({"chrome":"2026-01-31T00:00:01Z"})", "chrome", kNoon, std::nullopt},
      {"seen that day, fractions of a second are cut", R"({"chrome":"2026-01-31T12:00:00Z"})", "chrome", kNoon + 999ms,
       std::nullopt},
      {"first sighting after midnight UTC", R"({"chrome":"2026-01-31T23:59:59Z"})", "chrome",
       at(2026y / February / 1d, 0s), "{\n  \"chrome\": \"2026-02-01T00:00:00Z\"\n}\n"},
      {"another browser is added, keys sorted", R"({"firefox":"2026-01-31T08:00:00Z"})", "edge", kNoon,
       "{\n  \"edge\": \"2026-01-31T12:00:00Z\",\n  \"firefox\": \"2026-01-31T08:00:00Z\"\n}\n"},
      {"members under other keys survive", R"({"zz \"odd\"":"kept","chrome":"2025-12-31T10:00:00Z"})", "chrome", kNoon,
       "{\n  \"chrome\": \"2026-01-31T12:00:00Z\",\n  \"zz \\\"odd\\\"\": \"kept\"\n}\n"},
      {"not JSON", "{\"chrome\":", "opera", kNoon, "{\n  \"opera\": \"2026-01-31T12:00:00Z\"\n}\n"},
      {"a member that is not a text", R"({"chrome":"2026-01-31T08:00:00Z","edge":1})", "chrome", kNoon,
       "{\n  \"chrome\": \"2026-01-31T12:00:00Z\"\n}\n"},
      {"an array", R"(["chrome"])", "chrome", kNoon, "{\n  \"chrome\": \"2026-01-31T12:00:00Z\"\n}\n"},
      {"a value too short to hold a date", R"({"chrome":"2026"})", "chrome", kNoon,
       "{\n  \"chrome\": \"2026-01-31T12:00:00Z\"\n}\n"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(BrowserHelper::recordAfterSighting(c.current, c.key, c.now), c.expected) << c.name;
}

TEST(ExtensionSeen, WritesTheFileInTheHelpersSettingsFolder) {
  const auto file = BrowserHelper::extensionSeenFile();
  // This must be an ASSERT: the next step deletes the file's folder with everything in it, so a
  // wrong path has to stop the test first. XDG_CONFIG_HOME has to be set, since a path cannot be
  // built from a null pointer.
  ASSERT_EQ(file,
            std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "Velmora Browser Helper" / "extension-seen.json");
  // With the folder gone, the first write also has to create it.
  std::filesystem::remove_all(file.parent_path());
  BrowserHelper::recordExtensionSeen("chrome", kNoon);
  EXPECT_EQ(readFile(file), "{\n  \"chrome\": \"2026-01-31T12:00:00Z\"\n}\n");

  writeFile(file, "damaged");
  BrowserHelper::recordExtensionSeen("edge", kNoon);
  EXPECT_EQ(readFile(file), "{\n  \"edge\": \"2026-01-31T12:00:00Z\"\n}\n");
  std::filesystem::remove_all(file.parent_path());
}

TEST(ExtensionSeen, SightingsOnManyThreadsAtOnceKeepEveryBrowser) {
  const auto file = BrowserHelper::extensionSeenFile();
  const char *keys[] = {"chrome", "edge", "opera", "firefox"};
  // Recording reads the file, adds a key and writes it back. If two threads overlapped, the later
  // write would drop the other's key and leave fewer than four. Such a loss depends on timing, so
  // the race is repeated on an empty folder.
  for (int round = 0; round < 50; ++round) {
    std::filesystem::remove_all(file.parent_path());
    std::vector<std::thread> threads;
    // The key is captured by value because the loop variable is gone before the thread may run.
    for (const char *key : keys) threads.emplace_back([key] { BrowserHelper::recordExtensionSeen(key, kNoon); });
    for (auto &thread : threads) thread.join();
    const auto record = boost::json::parse(readFile(file)).as_object();
    ASSERT_EQ(record.size(), 4u) << "round " << round << ": " << readFile(file);
  }
  std::filesystem::remove_all(file.parent_path());
}

TEST(ExtensionSeen, AFailedWriteIsReportedAndNeverThrown) {
  const auto folder = BrowserHelper::extensionSeenFile().parent_path();
  std::filesystem::remove_all(folder);
  // A plain file in the folder's place makes the write fail whatever rights the user running the
  // test has, unlike permission bits, which root bypasses.
  writeFile(folder, "a file where the folder should be");
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(BrowserHelper::recordExtensionSeen("chrome", kNoon));
  EXPECT_TRUE(testing::internal::GetCapturedStderr().starts_with("extension-seen not written: "));
  std::filesystem::remove(folder);
}

} // namespace
