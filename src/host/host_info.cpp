/*
 * Gathers what the host says about itself: its version, platform, formats and commands. The
 * version is looked up on the first call and kept for the life of the process.
 */
#include "host_info.h"

#include "common/app_bundle.h"

namespace fs = std::filesystem;

namespace Host {

const std::string &version() {
  static const std::string value = [] {
    const auto executable = AppBundle::executablePath();
    if (!executable) return std::string(fallbackVersion);
    // Goes from the innermost application folder outward; parent_path() steps out of the one just
    // tried. For a B.app inside A.app, B's version wins, and A is asked only if B has none.
    for (auto app = AppBundle::enclosingApp(*executable); app; app = AppBundle::enclosingApp(app->parent_path()))
      if (auto found = AppBundle::plistString(*app / "Contents" / "Info.plist", "CFBundleShortVersionString"))
        return *found;
    return std::string(fallbackVersion);
  }();
  return value;
}

std::string_view platform() {
#if defined(__APPLE__)
  return "macos";
#else
  return "linux";
#endif
}

} // namespace Host

boost::json::object hello() {
  boost::json::array commands;
  for (std::string_view name : Host::commands) commands.emplace_back(name);
  return {{"ok", true},
          {"version", Host::version()},
          {"protocol", 2},
          {"platform", Host::platform()},
          {"formats", {"PAdES", "CAdES", "XAdES"}},
          {"commands", std::move(commands)}};
}
