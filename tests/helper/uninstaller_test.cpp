/*
 * Runs the uninstaller on real files and compares its report, line by line, with what is left on
 * disk. A test lays out an installation, through Installed or by hand, calls
 * HelperUninstaller::run and then checks both the report and the files that must survive. The
 * report lists steps in the order they were done, which is why several tests look at its first or
 * last line. The fixture empties the current user's folders before a test, since leftovers would
 * add lines to the report.
 */
#include "helper/helper_uninstaller.h"

#include "app_fixture.h"

#include "helper/browser_table.h"
#include "helper/helper_settings.h"
#include "helper/login_item.h"
#include "helper/native_messaging_manifests.h"
#include "helper/trash.h"
#include "service/extension_seen.h"
#include "support/temp_dir.h"

#include <boost/json.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace fs = std::filesystem;
using namespace BrowserHelper;

namespace {

// Everything the product leaves below a home: manifests into the app and into another copy, the logs
// with an extra file or not, the settings beside the host's own record, a cache.
struct Installed {
  // Writes below the given layout and app folder, so the same set can be laid out for the current
  // user or for another home. The app comes first because the manifests need the path of its host.
  explicit Installed(const UserLayout &l, const fs::path &appFolder) : layout(l), app(appFolder) {
    const fs::path host = makeApp(app);
    chrome = writeManifest(target("Google/Chrome"), layout, manifestPointingAt(host));
    firefox = writeManifest(target("Mozilla"), layout, manifestPointingAt(host));
    // Points at a host outside the app folder, so the uninstaller has to compare the path inside a
    // manifest and not just find the file.
    foreign = writeManifest(target("Chromium"), layout, manifestPointingAt("/opt/elsewhere/TesmerSignerHost"));
    for (const char *name : {"helper.log", "helper-service.log"}) writeFile(logs / name, "line\n");
    writeFile(layout.config / "Velmora Browser Helper/settings.json", R"({"loginItemOffered":true})");
    writeFile(layout.config / "Velmora Browser Helper/extension-seen.json", "{}");
    writeFile(layout.config / "Velmora/secili-kart.txt", "123");
    writeFile(layout.cache / "Velmora Browser Helper/qtpipelinecache/x", "cached");
  }
  // Members are initialised in the order they are declared, and logs is computed from layout, so
  // layout has to stay above it.
  UserLayout layout;
  fs::path app;
  fs::path logs = layout.state / "Velmora";
  fs::path chrome, firefox, foreign;
};

class Uninstaller : public ::testing::Test {
protected:
  void SetUp() override {
    // This deletes whatever folders UserLayout::current() names, so the test process must run with
    // a home that may be emptied.
    for (const fs::path &p : {user_.config, user_.state, user_.cache, user_.data}) fs::remove_all(p);
    fs::remove_all(user_.home / ".mozilla");
  }
  UserLayout user_ = UserLayout::current();
  TempDir apps_{"velmora-apps-"};
};

// The full run: the home is the current user's, so the steps bound to the running session
// (service, login item, preferences) take part as well.
TEST_F(Uninstaller, RemovesTheProductForTheCurrentUserAndReportsEachStep) {
  const Installed installed(user_, apps_ / "Velmora Browser Helper.app");
  ASSERT_TRUE(LoginItem::set(true));
  bool stopped = false;
  const auto report = HelperUninstaller::run(
      {.app = installed.app, .home = user_.home, .trashApp = true, .stopService = [&] { stopped = true; }});

  EXPECT_TRUE(stopped);
  // The whole vector is compared, so the order counts: login item, manifests, logs and their
  // folder, preferences, cache, and the app itself last. The foreign manifest must not show up
  // here.
  EXPECT_EQ(report, (std::vector<std::string>{
                        "login item: off",
                        "manifest: " + installed.chrome.string(),
                        "manifest: " + installed.firefox.string(),
                        "log: " + (installed.logs / "helper.log").string(),
                        "log: " + (installed.logs / "helper-service.log").string(),
                        "folder: " + installed.logs.string(),
                        "preferences: com.trannick.plimo.browserhelper",
                        "removed: " + (user_.cache / "Velmora Browser Helper").string(),
                        "trash: " + installed.app.string(),
                    }));
  EXPECT_FALSE(LoginItem::enabled());
  EXPECT_FALSE(fs::exists(installed.app));
  // The host's own data and a manifest of another copy stay.
  for (const fs::path &kept :
       {installed.foreign, BrowserHelper::extensionSeenFile(), user_.config / "Velmora/secili-kart.txt"})
    EXPECT_TRUE(fs::exists(kept)) << kept;

  // The folder went whole to the trash, with the record a desktop needs to restore it.
  const fs::path trashed = user_.data / "Trash/files/Velmora Browser Helper.app";
  EXPECT_TRUE(fs::exists(trashed / "Contents/Helpers/TesmerHost/TesmerSignerHost"));
  const std::string info = readFile(user_.data / "Trash/info/Velmora Browser Helper.app.trashinfo");
  // The record holds the original path with blanks written as %20, while the names of the files in
  // the trash keep their blanks.
  const std::string escaped = (apps_.path() / "Velmora%20Browser%20Helper.app").string();
  EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + escaped + "\nDeletionDate=")) << info;
  // The time of deletion is not known in advance, so its length is checked instead: any stamp of
  // the form 2026-01-02T03:04:05 has the same 19 characters as the sample.
  EXPECT_EQ(info.size(), std::string("[Trash Info]\nPath=\nDeletionDate=2026-01-02T03:04:05\n").size() + escaped.size())
      << info;

  // Run again from the trash: nothing is left to remove, and the folder stays where it is.
  EXPECT_EQ(HelperUninstaller::run({.app = trashed, .home = user_.home}), std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(trashed));
}

// The login item, the service and the stored preferences belong to the user running the test, not
// to the home passed in, so a run for another home must leave them alone.
TEST_F(Uninstaller, AnotherHomeLosesItsFilesButTheCurrentUsersSettingsStay) {
  const TempDir other("velmora-other-home-");
  const UserLayout layout = UserLayout::forHome(other.path());
  const Installed installed(layout, apps_ / "Velmora Browser Helper.app");
  ASSERT_TRUE(LoginItem::set(true));
  // Creates a settings file for the current user, next to the one Installed wrote into the other
  // home. One must stay and the other must go.
  HelperSettings::store("loginItemOffered", true);
  bool stopped = false;
  const auto report = HelperUninstaller::run(
      {.app = installed.app, .home = other.path(), .trashApp = false, .stopService = [&] { stopped = true; }});

  // There is no login item or preferences line here; the settings of the other home are removed as
  // a plain file and reported by path.
  EXPECT_EQ(report, (std::vector<std::string>{
                        "manifest: " + installed.chrome.string(),
                        "manifest: " + installed.firefox.string(),
                        "log: " + (installed.logs / "helper.log").string(),
                        "log: " + (installed.logs / "helper-service.log").string(),
                        "folder: " + installed.logs.string(),
                        "removed: " + (layout.config / "Velmora Browser Helper/settings.json").string(),
                        "removed: " + (layout.cache / "Velmora Browser Helper").string(),
                    }));
  EXPECT_FALSE(stopped);
  EXPECT_TRUE(LoginItem::enabled());
  EXPECT_TRUE(fs::exists(HelperSettings::file()));
  EXPECT_TRUE(fs::exists(installed.app)) << "trashApp is false";
}

// The folder has the same content as an app and its manifests point into it, but its name lacks
// the .app ending.
TEST_F(Uninstaller, OutsideAnAppFolderNoManifestIsRemovedAndNothingTrashed) {
  const fs::path folder = apps_ / "build-dir";
  const Installed installed(user_, folder);
  const auto report = HelperUninstaller::run({.app = folder, .home = user_.home});
  // The prefix "trash" has no colon, so it also catches a "trash failed: " line. Other lines, such
  // as those for logs, are allowed.
  EXPECT_TRUE(std::none_of(report.begin(), report.end(), [](const std::string &line) {
    return line.starts_with("manifest: ") || line.starts_with("trash");
  })) << ::testing::PrintToString(report);
  EXPECT_TRUE(fs::exists(installed.chrome));
  EXPECT_TRUE(fs::exists(folder));
}

TEST_F(Uninstaller, TheLogFolderGoesOnlyWhenNothingUnknownRemainsInIt) {
  const fs::path logs = user_.state / "Velmora";
  struct Case {
    const char *name;
    std::vector<std::string> extra;
    bool folderRemoved;
  };
  for (const Case &c : {Case{"empty", {}, true}, Case{"only Finder leftovers", {".DS_Store"}, true},
                        Case{"a file of someone else", {"notes.txt"}, false}}) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole test, not once for each case, so the folder of the previous
    // case is cleared here.
    fs::remove_all(logs);
    writeFile(logs / "helper.log.1", "old\n");
    for (const std::string &name : c.extra) writeFile(logs / name, "x");
    // The app path does not exist, which leaves the log as the first thing to report. The name
    // helper.log.1 shows that numbered logs are recognised too.
    const auto report = HelperUninstaller::run({.app = apps_ / "none", .home = user_.home});
    EXPECT_EQ(report.front(), "log: " + (logs / "helper.log.1").string());
    EXPECT_EQ(std::count(report.begin(), report.end(), "folder: " + logs.string()), c.folderRemoved ? 1 : 0);
    // A .DS_Store file goes together with the folder, whereas notes.txt keeps the folder in place.
    EXPECT_EQ(fs::exists(logs), !c.folderRemoved);
  }
}

TEST_F(Uninstaller, TrashKeepsEarlierItemsAndReportsAFailedMove) {
  // A trashed folder of the same name stays; the new one gets the next free name.
  writeFile(user_.data / "Trash/files/Velmora Browser Helper.app/old", "x");
  makeApp(apps_ / "Velmora Browser Helper.app");
  EXPECT_EQ(HelperUninstaller::run({.app = apps_ / "Velmora Browser Helper.app", .home = user_.home}).back(),
            "trash: " + (apps_ / "Velmora Browser Helper.app").string());
  EXPECT_TRUE(fs::exists(user_.data / "Trash/files/Velmora Browser Helper.app/old"));
  // The number goes before the ending, giving "Velmora Browser Helper 2.app", and the record
  // carries the same number so that the two still belong together.
  EXPECT_TRUE(fs::exists(user_.data / "Trash/files/Velmora Browser Helper 2.app/Contents"));
  EXPECT_TRUE(fs::exists(user_.data / "Trash/info/Velmora Browser Helper 2.app.trashinfo"));

  // A trash whose info folder is a file cannot take the record, so the folder is not moved.
  fs::remove_all(user_.data / "Trash");
  writeFile(user_.data / "Trash/info", "not a folder");
  makeApp(apps_ / "Second.app");
  const auto report = HelperUninstaller::run({.app = apps_ / "Second.app", .home = user_.home});
  EXPECT_TRUE(report.back().starts_with("trash failed: ")) << report.back();
  EXPECT_TRUE(fs::exists(apps_ / "Second.app/Contents"));
  // A failed move must not leave a trace that makes the app look trashed.
  EXPECT_FALSE(Trash::holds(apps_ / "Second.app", user_));
}

TEST_F(Uninstaller, TrashOnAnotherFileSystemMustBeTheUsersOwnFolder) {
  // /dev/shm is a file system of its own whose top anyone may write to, as on a shared disk.
  const fs::path top = "/dev/shm";
  const fs::path trash = top / (".Trash-" + std::to_string(::getuid()));
  struct stat topInfo {
  }, dataInfo{};
  // SetUp removed the data folder, so its parent is asked for the device number. symlink_status
  // does not follow links, so even a dangling link at the trash path counts as existing and skips
  // the test.
  if (::stat(top.c_str(), &topInfo) != 0 || ::stat(user_.data.parent_path().c_str(), &dataInfo) != 0 ||
      topInfo.st_dev == dataInfo.st_dev || fs::exists(fs::symlink_status(trash)))
    GTEST_SKIP() << "needs a separate /dev/shm without a trash of this user";
  const fs::path work = top / ("velmora-trash-" + std::to_string(::getpid()));
  // Set up after the skip check, so it deletes just what this test made. Its destructor also runs
  // when the test ends early, and remove_all on a link removes the link, not its target.
  struct Cleanup {
    fs::path work, trash;
    ~Cleanup() {
      fs::remove_all(work);
      fs::remove_all(trash);
    }
  } cleanup{work, trash};

  // A trash planted as a link to someone else's folder is not used.
  fs::create_directories(work / "elsewhere");
  fs::create_directory_symlink(work / "elsewhere", trash);
  makeApp(work / "Planted.app");
  const auto refused = HelperUninstaller::run({.app = work / "Planted.app", .home = user_.home});
  EXPECT_TRUE(refused.back().starts_with("trash failed: ")) << refused.back();
  EXPECT_TRUE(fs::exists(work / "Planted.app/Contents"));
  // Nothing may have been written through the link, neither the item nor a record of it.
  EXPECT_TRUE(fs::is_empty(work / "elsewhere"));

  // Without it the trash is made there as the user's own folder and takes the item.
  fs::remove(trash);
  const auto moved = HelperUninstaller::run({.app = work / "Planted.app", .home = user_.home});
  EXPECT_EQ(moved.back(), "trash: " + (work / "Planted.app").string());
  EXPECT_TRUE(fs::exists(trash / "files/Planted.app/Contents"));
}

} // namespace
