#include "browser_extension_state.h"

#include "desktop_entries.h"
#include "json_file.h"
#include "native_messaging_manifests.h"
#include "service/extension_origins.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

// A user has a handful of profiles; a folder with more entries than this is not looked through further.
constexpr std::size_t kMaxProfiles = 256;
// Preference files and extensions.json of a busy profile stay well below this.
constexpr std::size_t kMaxProfileJsonBytes = 32 * 1024 * 1024;

struct BrowserFacts {
  std::string_view raw;
  std::vector<std::string_view> desktopIds; // installed when any of these desktop entries exists
  bool inHome;                              // profile root below the home rather than $XDG_CONFIG_HOME
  std::string_view profileRoot;
};

const BrowserFacts &facts(HelperBrowser browser) {
  static const std::array<BrowserFacts, 4> table = {{
      {"chrome", {"google-chrome.desktop"}, false, "google-chrome"},
      {"edge", {"microsoft-edge.desktop"}, false, "microsoft-edge"},
      {"firefox", {"firefox.desktop", "firefox-esr.desktop"}, true, ".mozilla/firefox"},
      // Opera keeps its extensions directly below this folder, which the root check covers.
      {"opera", {"opera.desktop"}, false, "opera"},
  }};
  return table[static_cast<std::size_t>(browser)];
}

// The entries of `root`, at most kMaxProfiles of them; empty when it cannot be listed.
std::optional<std::vector<fs::path>> entries(const fs::path &root) {
  std::error_code error;
  fs::directory_iterator it(root, error);
  if (error) return std::nullopt;
  std::vector<fs::path> found;
  for (; it != fs::directory_iterator() && found.size() < kMaxProfiles; it.increment(error)) {
    if (error) break;
    found.push_back(it->path());
  }
  return found;
}

bool firefoxProfileHasAddon(const fs::path &profile) {
  const auto state = readJsonFile(profile / "extensions.json", kMaxProfileJsonBytes);
  if (!state || !state->is_object()) return false;
  const json::value *addons = state->get_object().if_contains("addons");
  if (!addons || !addons->is_array()) return false;
  for (const json::value &addon : addons->get_array()) {
    if (!addon.is_object()) continue;
    const json::value *id = addon.get_object().if_contains("id");
    if (!id || !id->is_string() || id->get_string() != ExtensionOrigins::kFirefoxAddonId) continue;
    // Only an explicit "active": false (a disabled add-on) keeps it from counting.
    const json::value *active = addon.get_object().if_contains("active");
    if (!(active && active->is_bool() && !active->get_bool())) return true;
  }
  return false;
}

// Whether `preferences` lists one of `ids` under extensions.settings, where Chromium keeps every
// installed extension's state (Secure Preferences on most builds, Preferences on some).
bool preferencesList(const fs::path &preferences, const std::vector<std::string> &ids) {
  const auto root = readJsonFile(preferences, kMaxProfileJsonBytes);
  if (!root || !root->is_object()) return false;
  const json::value *extensions = root->get_object().if_contains("extensions");
  if (!extensions || !extensions->is_object()) return false;
  const json::value *settings = extensions->get_object().if_contains("settings");
  if (!settings || !settings->is_object()) return false;
  for (const std::string &id : ids)
    if (settings->get_object().contains(id)) return true;
  return false;
}

bool chromiumProfileHasExtension(const fs::path &profile, const std::vector<std::string> &ids) {
  for (const std::string &id : ids) {
    std::error_code error;
    if (fs::exists(profile / "Extensions" / id, error)) return true;
  }
  return preferencesList(profile / "Secure Preferences", ids) || preferencesList(profile / "Preferences", ids);
}

} // namespace

std::string_view rawValue(HelperBrowser browser) { return facts(browser).raw; }

std::optional<HelperBrowser> parseHelperBrowser(std::string_view raw) {
  for (const HelperBrowser browser : kHelperBrowsers)
    if (rawValue(browser) == raw) return browser;
  return std::nullopt;
}

std::string storeURL(HelperBrowser browser) {
  const std::vector<std::string> ids = chromiumIDs();
  switch (browser) {
  case HelperBrowser::edge: return "https://microsoftedge.microsoft.com/addons/detail/" + ids.at(1);
  case HelperBrowser::firefox: return "https://addons.mozilla.org/firefox/addon/velmora/";
  case HelperBrowser::chrome:
  case HelperBrowser::opera: break;
  }
  return "https://chromewebstore.google.com/detail/" + ids.at(0);
}

std::vector<std::string> chromiumIDs() {
  constexpr std::string_view kScheme = "chrome-extension://";
  std::vector<std::string> ids;
  for (std::string_view origin : ExtensionOrigins::kChromium) {
    if (origin.starts_with(kScheme)) origin.remove_prefix(kScheme.size());
    while (origin.starts_with('/')) origin.remove_prefix(1);
    while (origin.ends_with('/')) origin.remove_suffix(1);
    ids.emplace_back(origin);
  }
  return ids;
}

bool extensionInstalled(HelperBrowser browser, const UserLayout &layout) {
  const BrowserFacts &browserFacts = facts(browser);
  const fs::path root = (browserFacts.inHome ? layout.home : layout.config) / browserFacts.profileRoot;
  const auto profiles = entries(root);
  if (!profiles) return false;
  if (browser == HelperBrowser::firefox) {
    for (const fs::path &profile : *profiles)
      if (firefoxProfileHasAddon(profile)) return true;
    return false;
  }
  const std::vector<std::string> ids = chromiumIDs();
  if (chromiumProfileHasExtension(root, ids)) return true;
  for (const fs::path &profile : *profiles)
    if (chromiumProfileHasExtension(profile, ids)) return true;
  return false;
}

std::vector<BrowserExtensionState> BrowserExtensionState::measure() {
  const std::optional<std::string> defaultBrowser = DesktopEntries::defaultWebBrowser();
  std::vector<HelperBrowser> first;
  std::vector<HelperBrowser> others;
  for (const HelperBrowser browser : kHelperBrowsers) {
    const auto &ids = facts(browser).desktopIds;
    bool present = false;
    for (const std::string_view id : ids) present = present || DesktopEntries::installed(id);
    if (!present) continue;
    const bool isDefault = defaultBrowser && std::find(ids.begin(), ids.end(), *defaultBrowser) != ids.end();
    (isDefault ? first : others).push_back(browser);
  }
  first.insert(first.end(), others.begin(), others.end());

  const std::set<std::string> seen = BrowserHelper::extensionSeenBrowsers();
  const UserLayout user = UserLayout::current();
  std::vector<BrowserExtensionState> states;
  for (const HelperBrowser browser : first)
    states.push_back({browser, seen.contains(std::string(rawValue(browser))) || extensionInstalled(browser, user)});
  return states;
}
