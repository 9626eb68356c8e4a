/*
 * Checks how the helper decides which browsers are present and whether each has the extension. The
 * first tests lay out profile folders under a temporary home and query extensionInstalled()
 * directly, including its cache of parsed preference files. The Measure tests go one level up:
 * desktop files supply the browsers, mimeapps.list the default, and the service's seen record or
 * the profile files supply the answer for each one. Those tests work in the current user's layout,
 * so leftovers must be cleared between them.
 */
#include "helper/browser_extension_state.h"

#include "service/extension_origins.h"
#include "service/extension_seen.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <functional>

namespace fs = std::filesystem;

namespace {

// These two IDs must agree with the allowed origins, which the first test checks, and with the
// store addresses checked further down.
const std::string kChromeStoreId = "pkhjgnaofbeldmcipkhjgnaofbeldmci";
const std::string kEdgeStoreId = "glcpanhkbfoimejdglcpanhkbfoimejd";

// Takes the entries as raw JSON, so a caller with several add-ons joins them with commas itself.
std::string firefoxAddons(const std::string &addons) { return R"({"schemaVersion":36,"addons":[)" + addons + "]}"; }
// The extra text is inserted straight after the type field and must therefore begin with its own
// comma.
std::string firefoxAddon(std::string_view id, const std::string &extra = "") {
  return R"({"id":")" + std::string(id) + R"(","type":"extension")" + extra + "}";
}

TEST(ExtensionDetection, ChromiumIdsComeFromTheAllowedOrigins) {
  // Comparing vectors also fixes the order of the IDs, not just their presence.
  EXPECT_EQ(chromiumIDs(),
            (std::vector<std::string>{kChromeStoreId, kEdgeStoreId, "nfaobkpjdlhcgmeinfaobkpjdlhcgmei"}));
}

// Each case is a list of delayed steps that fill a home folder, followed by one query. Nothing is
// written while the table is being built.
TEST(ExtensionDetection, ReadsEachProfileLayout) {
  using Setup = std::function<void(const UserLayout &)>;
  // Captured by value because the step runs later, in the loop, when the parameters of this call
  // no longer exist.
  const auto file = [](std::string where, std::string content = "") {
    return Setup([=](const UserLayout &l) { writeFile(l.home / where, content); });
  };
  const auto folder = [](std::string where) {
    return Setup([=](const UserLayout &l) { fs::create_directories(l.home / where); });
  };
  // Opening a pipe for reading normally blocks until a writer appears, so a reader that does not
  // guard against this would hang the test instead of failing it. mkfifo creates no parent
  // folders, hence the step before it.
  const auto fifo = [](std::string where) {
    return Setup([=](const UserLayout &l) {
      fs::create_directories((l.home / where).parent_path());
      ASSERT_EQ(::mkfifo((l.home / where).c_str(), 0600), 0);
    });
  };
  const std::string ff = ".mozilla/firefox/";
  const std::string addon(ExtensionOrigins::kFirefoxAddonId);
  // Names the Edge store ID, yet the Chrome cases use it too: an allowed ID counts whichever store
  // it came from.
  const std::string listed = R"({"extensions":{"settings":{")" + kEdgeStoreId + R"(":{"state":1}}}})";
  struct Case {
    const char *name;
    HelperBrowser browser;
    std::vector<Setup> setup;
    bool installed;
  };
  // The damaged files still contain part of a good answer. Cutting three characters from the
  // listed text leaves one of its four closing braces, so the ID is there but the JSON does not
  // parse. Cutting the Firefox file at 40 keeps its 30-character opening and ten characters of the
  // entry. For Firefox, an entry without an active field counts as installed, active false does
  // not, and one profile with the add-on is enough.
  const std::vector<Case> cases = {
      {"no profile folder", HelperBrowser::chrome, {}, false},
      {"Default profile, Chrome store id",
       HelperBrowser::chrome,
       {folder(".config/google-chrome/Default/Extensions/" + kChromeStoreId + "/1.0_0")},
       true},
      {"another profile, Edge store id",
       HelperBrowser::chrome,
       {folder(".config/google-chrome/Default/Extensions/aaaa"),
        folder(".config/google-chrome/Profile 2/Extensions/" + kEdgeStoreId)},
       true},
      {"Edge profile",
       HelperBrowser::edge,
       {folder(".config/microsoft-edge/Default/Extensions/" + kEdgeStoreId)},
       true},
      {"Chrome's files do not count for Edge",
       HelperBrowser::edge,
       {folder(".config/google-chrome/Default/Extensions/" + kEdgeStoreId), folder(".config/microsoft-edge/Default")},
       false},
      {"Opera keeps extensions below its root",
       HelperBrowser::opera,
       {folder(".config/opera/Extensions/" + kChromeStoreId)},
       true},
      {"listed in Secure Preferences",
       HelperBrowser::chrome,
       {file(".config/google-chrome/Default/Secure Preferences", listed)},
       true},
      {"listed in Preferences",
       HelperBrowser::chrome,
       {file(".config/google-chrome/Profile 1/Preferences", listed)},
       true},
      {"other extensions in Preferences",
       HelperBrowser::chrome,
       {file(".config/google-chrome/Default/Preferences", R"({"extensions":{"settings":{"abc":{}}}})")},
       false},
      {"damaged Preferences",
       HelperBrowser::chrome,
       {file(".config/google-chrome/Default/Preferences", listed.substr(0, listed.size() - 3))},
       false},
      {"Preferences of another shape",
       HelperBrowser::chrome,
       {file(".config/google-chrome/Default/Preferences", R"({"extensions":["settings"]})")},
       false},
      {"Preferences a pipe nobody writes",
       HelperBrowser::chrome,
       {fifo(".config/google-chrome/Default/Secure Preferences"), fifo(".config/google-chrome/Default/Preferences")},
       false},
      {"Preferences a folder", HelperBrowser::chrome, {folder(".config/google-chrome/Default/Preferences")}, false},
      {"Firefox add-on listed",
       HelperBrowser::firefox,
       {file(ff + "profiles.ini", "[General]"),
        file(ff + "a.default-esr/extensions.json", firefoxAddons(firefoxAddon("x@y") + "," + firefoxAddon(addon)))},
       true},
      {"Firefox add-on active",
       HelperBrowser::firefox,
       {file(ff + "a/extensions.json", firefoxAddons(firefoxAddon(addon, R"(,"active":true)")))},
       true},
      {"Firefox add-on disabled",
       HelperBrowser::firefox,
       {file(ff + "a/extensions.json", firefoxAddons(firefoxAddon(addon, R"(,"active":false)")))},
       false},
      {"disabled in one profile, present in another",
       HelperBrowser::firefox,
       {file(ff + "a/extensions.json", firefoxAddons(firefoxAddon(addon, R"(,"active":false)"))),
        file(ff + "b/extensions.json", firefoxAddons(firefoxAddon(addon)))},
       true},
      {"Firefox other add-ons only",
       HelperBrowser::firefox,
       {file(ff + "a/extensions.json", firefoxAddons(firefoxAddon("x@y")))},
       false},
      {"Firefox damaged extensions.json",
       HelperBrowser::firefox,
       {file(ff + "a/extensions.json", firefoxAddons(firefoxAddon(addon)).substr(0, 40))},
       false},
      {"Firefox addons not a list",
       HelperBrowser::firefox,
       {file(ff + "a/extensions.json", R"({"addons":{"id":")" + addon + R"("}})")},
       false},
      {"Firefox extensions.json a pipe", HelperBrowser::firefox, {fifo(ff + "a/extensions.json")}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new home for each case keeps the files of one case from answering for another.
    const TempDir home("velmora-profiles-");
    const UserLayout layout = UserLayout::forHome(home.path());
    for (const Setup &setup : c.setup) setup(layout);
    EXPECT_EQ(extensionInstalled(c.browser, layout), c.installed);
  }
}

// Preference files are parsed again only when they change; a file that stays the same (same inode,
// size and time) keeps its earlier answer, even if its bytes were swapped behind the clock's back.
TEST(ExtensionDetection, PreferencesAreReadAgainOnlyWhenTheyChange) {
  const TempDir home("velmora-profiles-");
  const UserLayout layout = UserLayout::forHome(home.path());
  const fs::path preferences = layout.config / "microsoft-edge/Default/Secure Preferences";
  // IDs of equal length give files of equal size, which the steps below use to change the content
  // without changing the size.
  const auto listing = [](const std::string &id) {
    return R"({"extensions":{"settings":{")" + id + R"(":{"state":1}}}})";
  };
  writeFile(preferences, listing(kEdgeStoreId));
  EXPECT_TRUE(extensionInstalled(HelperBrowser::edge, layout));

  // Saved before the overwrite so that the old time can be put back. The replacement ID has as
  // many letters as the real one, so size and time both match and only the bytes differ.
  const auto stamp = fs::last_write_time(preferences);
  writeFile(preferences, listing(std::string(kEdgeStoreId.size(), 'z')));
  fs::last_write_time(preferences, stamp);
  EXPECT_TRUE(extensionInstalled(HelperBrowser::edge, layout)) << "answered from the cache";

  // The first text is shorter and changes size and time; the second has the original size, so only
  // the time gives it away. In the second round the time goes from two seconds after the stamp
  // back to one, so any difference must trigger a new read, not just a later time. Setting the
  // times explicitly avoids depending on the clock's resolution.
  for (const std::string &changed : {listing("other"), listing(std::string(kEdgeStoreId.size(), 'y'))}) {
    writeFile(preferences, changed);
    fs::last_write_time(preferences, stamp + std::chrono::seconds(1));
    EXPECT_FALSE(extensionInstalled(HelperBrowser::edge, layout)) << changed;
    writeFile(preferences, listing(kEdgeStoreId));
    fs::last_write_time(preferences, stamp + std::chrono::seconds(2));
    EXPECT_TRUE(extensionInstalled(HelperBrowser::edge, layout));
  }
}

TEST(ExtensionDetection, StoreAddressesAndRawValues) {
  EXPECT_EQ(storeURL(HelperBrowser::chrome), "https://chromewebstore.google.com/detail/" + kChromeStoreId);
  // Opera has no address of its own here and is sent to the Chrome store.
  EXPECT_EQ(storeURL(HelperBrowser::opera), storeURL(HelperBrowser::chrome));
  EXPECT_EQ(storeURL(HelperBrowser::edge), "https://microsoftedge.microsoft.com/addons/detail/" + kEdgeStoreId);
  // Each browser's raw value must parse back to the same browser; the lines below show that
  // unknown names and different capitals give no value.
  for (const HelperBrowser browser : kHelperBrowsers) EXPECT_EQ(parseHelperBrowser(rawValue(browser)), browser);
  EXPECT_EQ(parseHelperBrowser("safari"), std::nullopt);
  EXPECT_EQ(parseHelperBrowser("Chrome"), std::nullopt);
}

// The installed applications and the default browser come from desktop files: the test points the
// system-wide folders at empty ones of its own, so the machine's browsers stay out.
class Measure : public ::testing::Test {
protected:
  // system_ is new for each test, but user_ refers to folders that outlive it, so desktop files,
  // defaults and the seen record of an earlier test have to be removed here.
  void SetUp() override {
    setenv("XDG_DATA_DIRS", (system_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (system_ / "config").c_str(), 1);
    fs::remove_all(user_.data / "applications");
    fs::remove(user_.config / "mimeapps.list");
    fs::remove(BrowserHelper::extensionSeenFile());
  }
  // Without this, later tests in the same process would still search this test's temporary
  // folders.
  void TearDown() override {
    unsetenv("XDG_DATA_DIRS");
    unsetenv("XDG_CONFIG_DIRS");
  }
  // The entry holds nothing but its group header, so in these tests a browser can be recognised
  // only by its file name.
  void installSystemWide(const std::string &desktopId) {
    writeFile(system_ / "data/applications" / desktopId, "[Desktop Entry]\n");
  }
  void installForUser(const std::string &desktopId) {
    writeFile(user_.data / "applications" / desktopId, "[Desktop Entry]\n");
  }

  TempDir system_{"velmora-xdg-system-"};
  UserLayout user_ = UserLayout::current();
};

TEST_F(Measure, DefaultBrowserFirstThenTheOthersInOrder) {
  installSystemWide("google-chrome.desktop");
  installForUser("firefox-esr.desktop");
  installSystemWide("chromium.desktop"); // not a tracked browser
  // No default is recorded yet, so the tracked browsers come in their fixed order, whether they
  // were installed for the system or for the user.
  EXPECT_EQ(BrowserExtensionState::measure(),
            (std::vector<BrowserExtensionState>{{HelperBrowser::chrome, false}, {HelperBrowser::firefox, false}}));
  // Only the https line under Default Applications should decide. Chrome is named under Added
  // Associations and for text/html as decoys, and Firefox is the first of the two entries on the
  // line that counts.
  writeFile(
      user_.config / "mimeapps.list",
      "[Added Associations]\nx-scheme-handler/https=google-chrome.desktop;\n"
      "[Default "
      "Applications]\ntext/html=google-chrome.desktop\nx-scheme-handler/https=firefox-esr.desktop;chromium.desktop;\n");
  EXPECT_EQ(BrowserExtensionState::measure(),
            (std::vector<BrowserExtensionState>{{HelperBrowser::firefox, false}, {HelperBrowser::chrome, false}}));
}

TEST_F(Measure, SeenRecordOrProfileFilesMarkTheExtensionInstalled) {
  installSystemWide("google-chrome.desktop");
  installSystemWide("microsoft-edge.desktop");
  installSystemWide("opera.desktop");
  // Edge was seen by the service, with no profile at all; Opera has the files; Chrome has neither.
  writeFile(BrowserHelper::extensionSeenFile(), R"({"edge":"2026-01-02T03:04:05Z","firefox":"2026-01-02T03:04:05Z"})");
  fs::create_directories(user_.config / "opera/Extensions" / kEdgeStoreId);
  EXPECT_EQ(BrowserExtensionState::measure(),
            (std::vector<BrowserExtensionState>{
                {HelperBrowser::chrome, false}, {HelperBrowser::edge, true}, {HelperBrowser::opera, true}}));
  // SetUp does not clear Opera's profile, so it is removed here to keep it from later tests. A
  // failed EXPECT does not end the test, so this line still runs.
  fs::remove_all(user_.config / "opera");
}

TEST_F(Measure, NoTrackedBrowserGivesAnEmptyList) {
  // An installed but untracked browser is left out entirely, not listed as lacking the extension.
  installSystemWide("chromium.desktop");
  EXPECT_TRUE(BrowserExtensionState::measure().empty());
}

} // namespace
