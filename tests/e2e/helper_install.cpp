#include "helper_install.h"

#include "common/child_process.h"

#include <unistd.h>

namespace fs = std::filesystem;

HelperInstall::HelperInstall() {
  fs::create_directories(app_.parent_path());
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

HelperRun HelperInstall::run(const fs::path &app, const std::string &argument) const {
  ChildProcess child({.arguments = {(app / "Contents/MacOS/Velmora Browser Helper").string(), argument},
                      .environment = environment(),
                      .workingDirectory = std::nullopt});
  child.closeInput();
  HelperRun run;
  char buffer[4096];
  for (ssize_t got; (got = ::read(child.output(), buffer, sizeof buffer)) > 0;)
    run.output.append(buffer, static_cast<std::size_t>(got));
  run.status = child.wait().status;
  return run;
}
