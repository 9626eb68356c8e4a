/*
 * Checks the life of private temporary folders and the all-or-nothing replacement of files, on the
 * real file system.
 */
#include "common/user_paths.h"
#include "common/workspace.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

TEST(Workspace, APrivateFolderInTheTemporaryFolderThatDisposeRemoves) {
  fs::path folder;
  {
    Workspace first, second;
    folder = first.directory();
    EXPECT_EQ(folder.parent_path(), UserPaths::temporary());
    EXPECT_TRUE(folder.filename().string().starts_with("trannick-sign-"));
    // The prefix has 14 characters and the varying part 32.
    EXPECT_EQ(folder.filename().string().size(), 14u + 32u);
    EXPECT_NE(folder, second.directory());
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    writeFile(folder / "input.pdf", "data");
    first.dispose();
    EXPECT_FALSE(fs::exists(folder));
    // Disposing twice must be harmless.
    first.dispose();
    // The second workspace is never disposed, so its folder must go with the destructor at the
    // closing brace.
    folder = second.directory();
  }
  EXPECT_FALSE(fs::exists(folder)) << "an abandoned workspace is removed too";
}

TEST(WriteFileAtomically, ReplacesTheWholeFileAndLeavesNoPartialFileOnFailure) {
  TempDir dir;
  const auto file = writeFile(dir / "output.p7s", "old and longer content");
  writeFileAtomically(file, "new");
  EXPECT_EQ(readFile(file), "new");
  EXPECT_THROW(writeFileAtomically(dir / "missing-folder/out", "x"), fs::filesystem_error);
  fs::create_directories(dir / "a-folder");
  EXPECT_THROW(writeFileAtomically(dir / "a-folder", "x"), fs::filesystem_error);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto &entry : fs::directory_iterator(dir.path())) ++entries;
  // Only output.p7s and a-folder may remain; a partial file left by either failed write would be a
  // third entry.
  EXPECT_EQ(entries, 2u);
}

} // namespace
