/*
 * Works out the per-user folders for a home folder, taking them from UserPaths for the running
 * user and from fixed subfolders for anyone else.
 */
#include "user_layout.h"

#include "common/user_paths.h"

namespace fs = std::filesystem;

namespace {
bool sameFolder(const fs::path &a, const fs::path &b) {
  std::error_code error;
  // Recognises one folder under two spellings, such as through a symbolic link. It fails for paths
  // that do not exist, so the normalised texts are compared next.
  if (fs::equivalent(a, b, error)) return true;
  return a.lexically_normal() == b.lexically_normal();
}
} // namespace

UserLayout UserLayout::current() {
  const fs::path home = UserPaths::home();
  return {.home = home,
          .config = UserPaths::applicationSupport(),
          .state = UserPaths::state(),
          .cache = UserPaths::cache(),
          .data = UserPaths::data(),
          .currentUser = true};
}

UserLayout UserLayout::forHome(const fs::path &home) {
  if (sameFolder(home, UserPaths::home())) return current();
  return {.home = home,
          .config = home / ".config",
          .state = home / ".local" / "state",
          .cache = home / ".cache",
          .data = home / ".local" / "share",
          .currentUser = false};
}
