/*
 * Derives per-user folders from environment variables, each with a default, and only builds paths
 * without creating anything on disk. Most defaults hang below the home folder, which is itself
 * looked up anew on each call.
 */
#include "user_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace fs = std::filesystem;

namespace {
// An XDG variable counts only when it holds an absolute path, as the base-directory rules say.
fs::path xdgOr(const char *variable, const fs::path &fallback) {
  const char *value = std::getenv(variable);
  // Unset, empty and relative values all lead to the fallback.
  if (value && value[0] == '/') return value;
  return fallback;
}
} // namespace

namespace UserPaths {

fs::path home() {
  if (const char *value = std::getenv("HOME"); value && value[0] != '\0') return value;
  // The entry belongs to the C library and may be overwritten by a later lookup; the returned path
  // holds its own copy.
  if (const passwd *entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/";
}

fs::path applicationSupport() { return xdgOr("XDG_CONFIG_HOME", home() / ".config"); }

fs::path state() { return xdgOr("XDG_STATE_HOME", home() / ".local" / "state"); }

fs::path logs() { return state() / kLogFolder; }

fs::path cache() { return xdgOr("XDG_CACHE_HOME", home() / ".cache"); }

fs::path data() { return xdgOr("XDG_DATA_HOME", home() / ".local" / "share"); }

fs::path temporary() { return xdgOr("TMPDIR", "/tmp"); }

} // namespace UserPaths
