#include "helper_settings.h"

#include "json_file.h"

#include "common/user_paths.h"
#include "common/workspace.h"

#include <iostream>
#include <mutex>

namespace fs = std::filesystem;

namespace HelperSettings {

namespace {
// A handful of flags, times and version texts; anything larger is not our file.
constexpr std::size_t kMaxSettingsBytes = 64 * 1024;

boost::json::object readObject() {
  std::optional<boost::json::value> read = readJsonFile(file(), kMaxSettingsBytes);
  if (!read || !read->is_object()) return {};
  return std::move(read->get_object());
}
} // namespace

fs::path relativeFile() { return fs::path("Velmora Browser Helper") / "settings.json"; }

fs::path file() { return UserPaths::applicationSupport() / relativeFile(); }

std::optional<boost::json::value> value(std::string_view key) {
  const boost::json::object settings = readObject();
  const auto *found = settings.if_contains(key);
  if (!found) return std::nullopt;
  return *found;
}

void store(std::string_view key, const boost::json::value &value) {
  // Each read-modify-write of the process runs alone, so that two callers cannot drop each other's member.
  static std::mutex lock;
  std::lock_guard guard(lock);
  try {
    boost::json::object settings = readObject();
    settings[key] = value;
    const fs::path target = file();
    fs::create_directories(target.parent_path());
    writeFileAtomically(target, boost::json::serialize(settings) + "\n");
  } catch (const std::exception &error) {
    std::cerr << "helper settings not written: " << error.what() << '\n';
  }
}

} // namespace HelperSettings
