/*
 * Tests how the native messaging host is made known to browsers and withdrawn again. The table
 * kTargets gives each browser its manifest and profile folders, registerHost writes a manifest
 * where a profile exists, registeredPath reads the host path back, and unregister deletes
 * manifests, either all of them or those leading into one folder. These cases pass in the layout
 * of a temporary home, so they stay independent of each other. Two further cases cover finding the
 * host inside an app folder and reading the record of browsers in which the extension was seen.
 */
#include "helper/native_messaging_manifests.h"

#include "app_fixture.h"

#include "helper/helper_bundle.h"

#include "service/extension_origins.h"
#include "service/extension_seen.h"
#include "support/temp_dir.h"

#include <boost/json.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace BrowserHelper;

namespace {

// A home of its own with the XDG defaults below it.
struct Home {
  // dir has to stay declared before layout: members are initialised in order of declaration, and
  // the layout is computed from the folder's path.
  TempDir dir{"velmora-manifests-"};
  UserLayout layout = UserLayout::forHome(dir.path());
};

TEST(BrowserTable, LinuxFoldersFollowEachBrowsersOwnRules) {
  const Home home;
  struct Case {
    std::string_view browser;
    std::optional<fs::path> manifestFolder;
    std::optional<fs::path> profile;
  };
  const fs::path config = home.layout.config;
  const fs::path h = home.dir.path();
  for (const Case &c : {
           Case{"Google/Chrome", config / "google-chrome/NativeMessagingHosts", config / "google-chrome"},
           // Chromium-family browsers read manifests inside their user-data-dir...
           Case{"Chromium", config / "chromium/NativeMessagingHosts", config / "chromium"},
           Case{"BraveSoftware/Brave-Browser-Nightly",
                config / "BraveSoftware/Brave-Browser-Nightly/NativeMessagingHosts",
                config / "BraveSoftware/Brave-Browser-Nightly"},
           // ...Firefox in one folder of the home, apart from its profiles.
           Case{"Mozilla", h / ".mozilla/native-messaging-hosts", h / ".mozilla/firefox"},
           // No Linux build: the row stays without folders.
           Case{"Arc/User Data", std::nullopt, std::nullopt},
           Case{"Microsoft Edge Canary", std::nullopt, std::nullopt},
           Case{"com.operasoftware.OperaGX", std::nullopt, std::nullopt},
       }) {
    SCOPED_TRACE(c.browser);
    EXPECT_EQ(manifestFolder(target(c.browser), home.layout), c.manifestFolder);
    EXPECT_EQ(profileFolder(target(c.browser), home.layout), c.profile);
  }
  EXPECT_EQ(manifestFile(target("Mozilla"), home.layout),
            h / ".mozilla/native-messaging-hosts/com.trannick.tesmer_signer.json");
  // These counts cover the whole table, not just the rows listed above: the three browsers without
  // folders there must be the only ones, and a single row may follow the Firefox rules. A new
  // browser without a Linux build changes the first number.
  EXPECT_EQ(std::count_if(kTargets.begin(), kTargets.end(), [](const Target &t) { return t.manifestFolder.empty(); }),
            3);
  EXPECT_EQ(std::count_if(kTargets.begin(), kTargets.end(), [](const Target &t) { return t.firefox; }), 1);
}

TEST(BrowserHelper, HostIsFoundOnlyInsideAnAppFolderWithAnExecutableHost) {
  const TempDir dir("velmora-apps-");
  struct Case {
    const char *name;
    fs::path app;
    bool executable;
    bool found;
  };
  for (const Case &c : {Case{"app", dir / "Velmora Browser Helper.app", true, true},
                        Case{"upper-case extension", dir / "Upper.App", true, false},
                        Case{"longer extension", dir / "Long.application", true, false},
                        Case{"host not executable", dir / "Plain.app", false, false}}) {
    SCOPED_TRACE(c.name);
    // makeApp builds the host in the refused rows too, so there it is the folder's extension or
    // the missing execute permission that decides, not an absent file.
    const fs::path host = makeApp(c.app, c.executable);
    EXPECT_EQ(HelperBundle::helperPath(c.app), c.found ? std::optional(host) : std::nullopt);
  }
  EXPECT_EQ(HelperBundle::helperPath(dir / "Missing.app"), std::nullopt);
}

TEST(BrowserHelper, RegisteredPathReadsOnlyAWellFormedManifest) {
  const Home home;
  const Target &chrome = target("Google/Chrome");
  // Dereferencing is fine for this browser because its row has a manifest folder; a row without
  // one gives no path at all.
  const fs::path file = *manifestFile(chrome, home.layout);
  EXPECT_EQ(registeredPath(chrome, home.layout), std::nullopt) << "no file";
  EXPECT_EQ(registeredPath(target("Arc/User Data"), home.layout), std::nullopt) << "no Linux build";
  struct Case {
    const char *name;
    std::string content;
    std::optional<std::string> path;
  };
  for (const Case &c :
       {Case{"valid", R"({"name":"x","path":"/opt/a/host"})", "/opt/a/host"},
        Case{"damaged", R"({"path":"/opt/a/ho)", std::nullopt}, Case{"no path", R"({"name":"x"})", std::nullopt},
        Case{"path not text", R"({"path":["/opt"]})", std::nullopt},
        Case{"not an object", R"(["/opt/a/host"])", std::nullopt}}) {
    SCOPED_TRACE(c.name);
    // Each row overwrites the same manifest, so nothing is left over from the row before.
    writeFile(file, c.content);
    EXPECT_EQ(registeredPath(chrome, home.layout), c.path);
  }
  // A pipe in its place must neither hang the reader nor count.
  fs::remove(file);
  // mkfifo fails when the name is already taken, hence the removal of the last row's file just
  // above.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_EQ(registeredPath(chrome, home.layout), std::nullopt);
}

TEST(BrowserHelper, RegisterWritesAManifestForEachBrowserWithAProfileFolder) {
  const Home home;
  const fs::path host = makeApp(home.dir / "Velmora Browser Helper.app");
  // The last name has no profile folder on Linux, so the condition below skips it and nothing is
  // created for it.
  for (const char *browser : {"Google/Chrome", "Chromium", "Mozilla", "Arc/User Data"})
    if (const auto profile = profileFolder(target(browser), home.layout)) fs::create_directories(*profile);

  const std::vector<fs::path> written = registerHost(home.layout, host);
  // The comparison includes the order, which is that of the browser table; the checks further down
  // rely on it when they take index 1 for a Chromium-family manifest and index 2 for the Firefox
  // one.
  EXPECT_EQ(written, (std::vector<fs::path>{*manifestFile(target("Google/Chrome"), home.layout),
                                            *manifestFile(target("Chromium"), home.layout),
                                            *manifestFile(target("Mozilla"), home.layout)}));
  EXPECT_FALSE(fs::exists(home.layout.config / "microsoft-edge")) << "no folders for browsers that are not there";

  for (const fs::path &file : written) {
    SCOPED_TRACE(file.string());
    const json::object manifest = json::parse(readFile(file)).as_object();
    EXPECT_EQ(manifest.at("name").as_string(), kHostName);
    EXPECT_EQ(manifest.at("path").as_string(), host.string());
    EXPECT_EQ(manifest.at("type"), "stdio");
  }
  const json::object chromium = json::parse(readFile(written[1])).as_object();
  // JSON arrays compare element by element, so the manifest must list the origins in the same
  // order as kChromium. The two browser families use different keys, and each manifest may carry
  // only its own.
  json::array origins;
  for (const std::string_view origin : ExtensionOrigins::kChromium) origins.emplace_back(origin);
  EXPECT_EQ(chromium.at("allowed_origins"), origins);
  EXPECT_FALSE(chromium.contains("allowed_extensions"));
  const json::object firefox = json::parse(readFile(written[2])).as_object();
  EXPECT_EQ(firefox.at("allowed_extensions"), json::array{ExtensionOrigins::kFirefoxAddonId});
  EXPECT_FALSE(firefox.contains("allowed_origins"));
  // Closes the circle: the path written by registerHost is the one registeredPath reads back.
  EXPECT_EQ(registeredPath(target("Mozilla"), home.layout), host.string());
}

TEST(BrowserHelper, UnregisterWithAFolderRemovesOnlyManifestsPointingInsideIt) {
  const Home home;
  const fs::path app = home.dir / "Velmora Browser Helper.app";
  const fs::path ours = makeApp(app);
  // A sibling whose name merely begins with the app's name is another folder.
  const fs::path sibling = makeApp(home.dir / "Velmora Browser Helper.app.old");
  // Five of the six manifests below are well formed and differ in where their path leads. The
  // damaged one yields no path, so it cannot be shown to point into the folder and has to stay.
  const fs::path chrome = writeManifest(target("Google/Chrome"), home.layout, manifestPointingAt(ours));
  const fs::path firefox = writeManifest(target("Mozilla"), home.layout, manifestPointingAt(ours));
  const fs::path vivaldi = writeManifest(target("Vivaldi"), home.layout, manifestPointingAt(sibling));
  const fs::path brave = writeManifest(target("BraveSoftware/Brave-Browser"), home.layout, "{damaged");
  // Paths count by where they lead: out of the folder by "..", or back into it.
  const fs::path edge =
      writeManifest(target("Microsoft Edge"), home.layout, manifestPointingAt(app / "../elsewhere/TesmerSignerHost"));
  // Resolved step by step, Contents/../Contents/./ comes back to Contents inside the app, so this
  // manifest is removed, whereas the one above climbs out through ".." into a neighbouring folder
  // and is kept.
  const fs::path chromium = writeManifest(target("Chromium"), home.layout,
                                          manifestPointingAt(app / "Contents/../Contents/./TesmerSignerHost"));

  // The result follows the browser table and not the order of writing: the Chromium manifest was
  // written last but is expected second.
  EXPECT_EQ(unregister(home.layout, app), (std::vector<fs::path>{chrome, chromium, firefox}));
  for (const fs::path &kept : {vivaldi, brave, edge}) EXPECT_TRUE(fs::exists(kept)) << kept;
  // A trailing slash on the folder changes nothing.
  writeManifest(target("Google/Chrome"), home.layout, manifestPointingAt(ours));
  // Only the manifest just written again can be reported, since the other two matching ones went
  // in the first call.
  EXPECT_EQ(unregister(home.layout, app.string() + "/"), std::vector<fs::path>{chrome});
  // Finding nothing to remove is an ordinary outcome with an empty list.
  EXPECT_TRUE(unregister(home.layout, app).empty());
}

TEST(BrowserHelper, UnregisterWithoutAFolderRemovesEveryBrowsersManifest) {
  const Home home;
  std::vector<fs::path> all;
  // Damaged content names no host, so these files can only be removed by their place. With a
  // folder given, such a manifest is kept.
  for (const Target &t : kTargets)
    if (manifestFile(t, home.layout)) all.push_back(writeManifest(t, home.layout, "{damaged"));
  // Guards against a loop that wrote too little and would let the comparison below pass on a short
  // list. Adding a browser with a manifest folder to the table means raising this number.
  ASSERT_EQ(all.size(), 15U);
  // The list was filled in table order, and the removal has to report the same files in that
  // order.
  EXPECT_EQ(unregister(home.layout, std::nullopt), all);
  EXPECT_TRUE(unregister(home.layout, std::nullopt).empty());
}

TEST(BrowserHelper, ExtensionSeenKeysComeFromARecordOfTexts) {
  struct Case {
    const char *name;
    std::optional<std::string> content;
    std::set<std::string> keys;
  };
  // The record maps a browser to a time, and only the browser names are returned. One value that
  // is not text discards the whole record: the fourth row loses "chrome" too, although its own
  // value is fine.
  for (const Case &c : {
           Case{"two browsers",
                R"({"chrome":"2026-01-02T03:04:05Z","edge":"2026-01-03T00:00:00Z"})",
                {"chrome", "edge"}},
           Case{"missing", std::nullopt, {}},
           Case{"damaged", R"({"chrome":)", {}},
           Case{"a value that is no text", R"({"chrome":"2026-01-02T03:04:05Z","edge":1})", {}},
           Case{"no object", R"(["chrome"])", {}},
       }) {
    SCOPED_TRACE(c.name);
    // The record lies at one path used by every row, so without this the "missing" row would still
    // find the file of the row before it.
    fs::remove(extensionSeenFile());
    if (c.content) writeFile(extensionSeenFile(), *c.content);
    EXPECT_EQ(extensionSeenBrowsers(), c.keys);
  }
}

} // namespace
