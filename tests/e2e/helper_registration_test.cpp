// The built helper program's --register and --kaldir, run from a copy of the application folder in a
// throwaway home: what each writes and removes, and the lines it prints.

#include "helper_install.h"

#include <boost/json.hpp>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Ends each entry with a newline, so {"a", "b"} becomes "a\nb\n". Compared with a whole output,
// this pins the order of the lines and lets no extra line through.
std::string lines(const std::vector<std::string> &each) {
  std::string out;
  for (const std::string &line : each) out += line + "\n";
  return out;
}

TEST(HelperProgram, RegisterWritesManifestsForInstalledBrowsersAndKaldirRemovesThemAgain) {
  const HelperInstall install;
  // Chrome, Chromium and Firefox have been used in this home; no other browser has.
  for (const char *profile : {".config/google-chrome", ".config/chromium", ".mozilla/firefox"})
    fs::create_directories(install.home() / profile);
  const fs::path chrome = install.config() / "google-chrome/NativeMessagingHosts/com.trannick.tesmer_signer.json";
  const fs::path chromium = install.config() / "chromium/NativeMessagingHosts/com.trannick.tesmer_signer.json";
  // Unlike the two Chromium-style manifests, this one lies beside the browser's profile folder,
  // not inside it.
  const fs::path firefox = install.home() / ".mozilla/native-messaging-hosts/com.trannick.tesmer_signer.json";

  const ProgramRun registered = install.run(install.app(), "--register");
  EXPECT_EQ(registered.status, 0);
  EXPECT_EQ(registered.output,
            lines({"manifest: " + chrome.string(), "manifest: " + chromium.string(), "manifest: " + firefox.string()}));
  // The path must lead into this temporary copy of the application, not to the build it was linked
  // from.
  for (const fs::path &manifest : {chrome, chromium, firefox})
    EXPECT_EQ(boost::json::parse(readFile(manifest)).at("path").as_string(), install.host().string()) << manifest;

  // What a day of use leaves: logs, settings, a cache, the login item, the host's own record, and a
  // manifest of another copy of the product.
  const fs::path vivaldi =
      writeFile(install.config() / "vivaldi/NativeMessagingHosts/com.trannick.tesmer_signer.json",
                R"({"path":"/opt/other/Velmora Browser Helper.app/Contents/Helpers/TesmerHost/TesmerSignerHost"})");
  writeFile(install.logs() / "helper.log", "a\n");
  writeFile(install.logs() / "helper.log.1", "b\n");
  writeFile(install.logs() / "helper-service.log", "c\n");
  writeFile(install.config() / "Velmora Browser Helper/settings.json", R"({"loginItemOffered":true})");
  // This record shares a folder with settings.json but must outlive the removal, so the folder
  // cannot simply be deleted whole.
  const fs::path seen = writeFile(install.config() / "Velmora Browser Helper/extension-seen.json", "{}");
  // With this file present the removal has a login item to switch off, which accounts for the
  // first line expected below.
  const fs::path autostart = writeFile(install.config() / "autostart/com.trannick.plimo.browserhelper.desktop",
                                       "[Desktop Entry]\nType=Application\nExec=/x\n");
  const fs::path cache = install.home() / ".cache/Velmora Browser Helper";
  writeFile(cache / "x", "x");

  const ProgramRun removed = install.run(install.app(), "--kaldir");
  EXPECT_EQ(removed.status, 0);
  // The order counts as well: the three logs come before their folder, and the application goes
  // last, as the running program sits inside it. Neither the Vivaldi manifest nor
  // extension-seen.json may be listed.
  EXPECT_EQ(removed.output, lines({
                                "login item: off",
                                "manifest: " + chrome.string(),
                                "manifest: " + chromium.string(),
                                "manifest: " + firefox.string(),
                                "log: " + (install.logs() / "helper.log").string(),
                                "log: " + (install.logs() / "helper.log.1").string(),
                                "log: " + (install.logs() / "helper-service.log").string(),
                                "folder: " + install.logs().string(),
                                "preferences: com.trannick.plimo.browserhelper",
                                "removed: " + cache.string(),
                                "trash: " + install.app().string(),
                            }));
  for (const fs::path &gone : {chrome, chromium, firefox, autostart, install.app()})
    EXPECT_FALSE(fs::exists(gone)) << gone;
  // The Vivaldi manifest has the same file name as the removed ones, but its path names a host
  // under /opt/other. Removal therefore has to go by the content of a manifest, not by its name.
  for (const fs::path &kept : {vivaldi, seen}) EXPECT_TRUE(fs::exists(kept)) << kept;
  // The trash keeps the moved folder under files and a .trashinfo record of the same name under
  // info; both halves are checked. Finding the host inside shows that the folder arrived with its
  // contents.
  const fs::path trashed = install.trash() / "files/Velmora Browser Helper.app";
  EXPECT_TRUE(fs::exists(trashed / "Contents/Helpers/TesmerHost/TesmerSignerHost"));
  EXPECT_TRUE(fs::exists(install.trash() / "info/Velmora Browser Helper.app.trashinfo"));

  // Again, from where the first run put the program: nothing is left to remove.
  const ProgramRun again = install.run(trashed, "--kaldir");
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.output, "");
  // A copy that already lies in the trash stays where it is, neither moved again nor deleted.
  EXPECT_TRUE(fs::exists(trashed));
}

TEST(HelperProgram, RegisterOutsideAnApplicationFolderWritesNothing) {
  const HelperInstall install;
  // The Chromium folder gives registration a browser to write for; without it, the missing
  // manifest at the end would prove nothing.
  fs::create_directories(install.config() / "chromium");
  const fs::path loose = install.home() / "loose";
  fs::create_directories(loose / "Contents/MacOS");
  // Only the program file is copied: the folder has the inner Contents/MacOS layout, but no .app
  // name and no host beside it.
  fs::copy_file(install.app() / "Contents/MacOS/Velmora Browser Helper",
                loose / "Contents/MacOS/Velmora Browser Helper");
  const ProgramRun run = install.run(loose, "--register");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "");
  // Not even the empty manifest folder may be left behind by the refused run.
  EXPECT_FALSE(fs::exists(install.config() / "chromium/NativeMessagingHosts"));
}

} // namespace
