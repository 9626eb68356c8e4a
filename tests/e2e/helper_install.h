#pragma once

#include "support/program_run.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <map>
#include <string>

// A copy of the built application folder (hard links: the host is tens of megabytes) and a throwaway
// home with the XDG folders at their defaults below it.
class HelperInstall {
public:
  HelperInstall();

  const std::filesystem::path &app() const { return app_; }
  std::filesystem::path home() const { return dir_ / "home"; }
  std::filesystem::path config() const { return home() / ".config"; }
  std::filesystem::path logs() const { return home() / ".local/state/Velmora"; }
  std::filesystem::path trash() const { return home() / ".local/share/Trash"; }
  std::filesystem::path host() const { return app_ / "Contents/Helpers/TesmerHost/TesmerSignerHost"; }

  // HOME and the XDG variables of this home, for the helper and for the browsers.
  std::map<std::string, std::string> environment() const;

  // The helper program inside `app` with `argument` and this home, to its end.
  ProgramRun run(const std::filesystem::path &app, const std::string &argument) const;

private:
  TempDir dir_{"velmora-install-"};
  std::filesystem::path app_ = dir_ / "Applications/Velmora Browser Helper.app";
};
