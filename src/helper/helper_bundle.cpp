/*
 * Locates the application folder around the running program and the host program inside it.
 * ownApp() starts from the executable's path, and ownVersion() builds on its result.
 */
#include "helper_bundle.h"

#include "common/app_bundle.h"

#include <unistd.h>

namespace fs = std::filesystem;

namespace HelperBundle {

std::optional<fs::path> ownApp() {
  const auto executable = AppBundle::executablePath();
  return executable ? AppBundle::enclosingApp(*executable) : std::nullopt;
}

std::optional<std::string> ownVersion() {
  const auto app = ownApp();
  return app ? AppBundle::plistString(*app / "Contents" / "Info.plist", "CFBundleShortVersionString") : std::nullopt;
}

fs::path hostProgram(const fs::path &app) { return app / "Contents" / "Helpers" / "TesmerHost" / "TesmerSignerHost"; }

bool isExecutableFile(const fs::path &path) {
  std::error_code error;
  // The file type is tested too, because X_OK also succeeds for a directory the user may search.
  return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<fs::path> helperPath(const fs::path &app) {
  if (app.extension() != ".app" || !isExecutableFile(hostProgram(app))) return std::nullopt;
  return hostProgram(app);
}

} // namespace HelperBundle
