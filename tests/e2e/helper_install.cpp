/*
 * Gives a test its own installed application and home in a temporary folder and runs the helper
 * there, with HOME, TMPDIR and the XDG variables all pointing below it.
 */
#include "helper_install.h"

namespace fs = std::filesystem;

HelperInstall::HelperInstall() {
  fs::create_directories(app_.parent_path());
  // Hard links need the build and the temporary folder on one file system; otherwise fs::copy
  // throws.
  fs::copy(VELMORA_APP_DIR, app_, fs::copy_options::recursive | fs::copy_options::create_hard_links);
  fs::create_directories(home() / "tmp");
}

std::map<std::string, std::string> HelperInstall::environment() const {
  return {{"HOME", home().string()},
          {"XDG_CONFIG_HOME", config().string()},
          {"XDG_STATE_HOME", (home() / ".local/state").string()},
          {"XDG_DATA_HOME", (home() / ".local/share").string()},
          {"XDG_CACHE_HOME", (home() / ".cache").string()},
          {"TMPDIR", (home() / "tmp").string()}};
}

ProgramRun HelperInstall::run(const fs::path &app, const std::string &argument) const {
  return runToEnd({.arguments = {(app / "Contents/MacOS/Velmora Browser Helper").string(), argument},
                   .environment = environment(),
                   .workingDirectory = std::nullopt});
}
