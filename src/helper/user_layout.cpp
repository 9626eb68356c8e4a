#include "user_layout.h"

#include "common/user_paths.h"

#include <cstdlib>

namespace fs = std::filesystem;

namespace {
fs::path xdgOr(const char *variable, const fs::path &fallback) {
  const char *value = std::getenv(variable);
  if (value && value[0] == '/') return value;
  return fallback;
}

bool sameFolder(const fs::path &a, const fs::path &b) {
  std::error_code error;
  if (fs::equivalent(a, b, error)) return true;
  return a.lexically_normal() == b.lexically_normal();
}
} // namespace

UserLayout UserLayout::current() {
  const fs::path home = UserPaths::home();
  return {.home = home,
          .config = UserPaths::applicationSupport(),
          .state = xdgOr("XDG_STATE_HOME", home / ".local" / "state"),
          .cache = xdgOr("XDG_CACHE_HOME", home / ".cache"),
          .data = xdgOr("XDG_DATA_HOME", home / ".local" / "share"),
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
