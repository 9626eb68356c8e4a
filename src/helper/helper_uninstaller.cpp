#include "helper_uninstaller.h"

#include "helper_settings.h"
#include "login_item.h"
#include "native_messaging_manifests.h"
#include "trash.h"
#include "user_layout.h"

#include "common/user_paths.h"

#include <array>

namespace fs = std::filesystem;

namespace HelperUninstaller {

namespace {
constexpr const char *kBundleId = "com.trannick.plimo.browserhelper";
// The files the host and the supervisor write in the log folder.
constexpr std::array<const char *, 3> kLogFiles = {"helper.log", "helper.log.1", "helper-service.log"};
// A log folder holding nothing else than a copied-in Mac folder's leftovers still counts as empty.
constexpr const char *kFinderLeftover = ".DS_Store";

bool isApp(const fs::path &app) { return app.extension() == ".app"; }

bool removeFile(const fs::path &file) {
  std::error_code error;
  return fs::remove(file, error);
}

// Removes the log folder when nothing but a Finder leftover remains in it.
bool removeEmptyLogFolder(const fs::path &folder) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return false;
  // The loop ends at the first entry that is not the one leftover a folder can hold.
  for (; it != fs::directory_iterator(); it.increment(error))
    if (error || it->path().filename() != kFinderLeftover) return false;
  fs::remove(folder / kFinderLeftover, error);
  return fs::remove(folder, error);
}

// What the helper itself keeps below a home, besides logs: its settings and its cache. The host's own
// data (the extension-seen record beside the settings, the card choice) stays, as the other programs of
// the product still read it.
std::vector<fs::path> supportItems(const UserLayout &layout) {
  return {layout.config / HelperSettings::relativeFile(), layout.cache / "Velmora Browser Helper"};
}
} // namespace

std::vector<std::string> run(const Request &request) {
  const UserLayout layout = UserLayout::forHome(request.home);
  std::vector<std::string> report;

  if (layout.currentUser) {
    if (request.stopService) request.stopService();
    if (LoginItem::enabled() && LoginItem::set(false)) report.emplace_back("login item: off");
  }

  if (isApp(request.app))
    for (const fs::path &manifest : BrowserHelper::unregister(layout, request.app))
      report.push_back("manifest: " + manifest.string());

  const fs::path logFolder = layout.state / UserPaths::kLogFolder;
  for (const char *name : kLogFiles)
    if (removeFile(logFolder / name)) report.push_back("log: " + (logFolder / name).string());
  if (removeEmptyLogFolder(logFolder)) report.push_back("folder: " + logFolder.string());

  if (layout.currentUser && removeFile(HelperSettings::file()))
    report.push_back(std::string("preferences: ") + kBundleId);

  for (const fs::path &item : supportItems(layout)) {
    std::error_code error;
    if (fs::remove_all(item, error) > 0 && !error) report.push_back("removed: " + item.string());
  }

  // An application folder run from the trash is already where the move would put it.
  if (request.trashApp && isApp(request.app) && !Trash::holds(request.app, layout)) {
    try {
      Trash::move(request.app, layout);
      report.push_back("trash: " + request.app.string());
    } catch (const fs::filesystem_error &error) {
      report.push_back(std::string("trash failed: ") + error.what());
    }
  }
  return report;
}

} // namespace HelperUninstaller
