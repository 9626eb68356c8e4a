/*
 * Runs readJsonFile over a table of files, each with its own byte limit, and compares only whether
 * a result came back, not what it holds.
 */
#include "helper/json_file.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

TEST(JsonFile, ReadsOnlyAWholeRegularFileWithinItsLimit) {
  const TempDir dir("velmora-json-file-");
  const std::string padded = R"({"a":")" + std::string(1000, 'x') + R"("})"; // 1008 bytes
  // Opening a pipe for reading normally blocks until a writer appears, so a reader that did not
  // look at the file type first would hang this case instead of failing it.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_directories(dir / "folder");
  struct Case {
    const char *name;
    fs::path file;
    std::size_t limit;
    bool read;
  };
  for (const Case &c : {Case{"at the limit", writeFile(dir / "at", padded), padded.size(), true},
                        Case{"one byte over", writeFile(dir / "over", padded), padded.size() - 1, false},
                        Case{"damaged", writeFile(dir / "damaged", padded.substr(0, 20)), 4096, false},
                        Case{"deeper than a browser's preferences go",
                             writeFile(dir / "deep", std::string(65, '[') + std::string(65, ']')), 4096, false},
                        Case{"a pipe nobody writes", dir / "pipe", 4096, false},
                        Case{"a folder", dir / "folder", 4096, false}, Case{"missing", dir / "missing", 4096, false}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readJsonFile(c.file, c.limit).has_value(), c.read);
  }
  // Taken with the 65 levels refused above, the 40 accepted here put the depth limit somewhere
  // from 40 to 64.
  const std::string nested = std::string(40, '[') + std::string(40, ']');
  EXPECT_TRUE(readJsonFile(writeFile(dir / "nested", nested), 4096)) << "nesting past the parser's default of 32";
}

} // namespace
